#include "screens/partner_screen/partner_screen.h"

#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_bloc.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/global_snackbar.h"
#include "widgets/small_progress_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum Page { loadingPage, errorPage, emptyPage, listPage };

const QString addIcon = QStringLiteral("assets/icons/add.svg");

QWidget *centredColumn(QWidget *parent, QLabel *text, QWidget *below)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    text->setParent(page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (below) {
        below->setParent(page);
        layout->addWidget(below, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

PartnerScreen::PartnerScreen(PartnerListBloc *bloc, QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc ? bloc : new PartnerListBloc)
{
    setObjectName(QStringLiteral("partnerScreen"));
    m_bloc->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(56);
    auto *appBarLayout = new QHBoxLayout(appBar);
    appBarLayout->setContentsMargins(16, 0, 8, 0);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    appBarLayout->addWidget(m_title);
    appBarLayout->addStretch(1);
    // On the desktop the pull gesture has a button and F5 beside it.
    m_refresh = new QToolButton(appBar);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setIcon(WorkspaceIcons::icon(WorkspaceIcons::refresh, QColor(0x44, 0x47, 0x4E)));
    m_refresh->setIconSize({24, 24});
    m_refresh->setFixedSize(40, 40);
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    appBarLayout->addWidget(m_refresh);
    layout->addWidget(appBar);
    connect(m_refresh, &QToolButton::clicked, this, &PartnerScreen::refresh);
    auto *f5 = new QShortcut(QKeySequence::Refresh, this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &PartnerScreen::refresh);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("partnerBody"));
    m_loadingText = new QLabel;
    m_loadingText->setObjectName(QStringLiteral("loadingPartners"));
    m_body->addWidget(centredColumn(m_body, m_loadingText, new SmallProgressIndicator));
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("failedToLoadPartners"));
    m_retry = new QPushButton;
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setAutoDefault(false);
    m_body->addWidget(centredColumn(m_body, m_errorText, m_retry));
    m_emptyText = new QLabel;
    m_emptyText->setObjectName(QStringLiteral("noPartners"));
    m_body->addWidget(centredColumn(m_body, m_emptyText, nullptr));
    m_list = new PartnerListView(m_body);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    m_add = new FloatingActionButton(FloatingActionButton::Size::regular,
                                     WorkspaceIcons::icon(addIcon, Qt::white),
                                     ThemeConfig::lightTheme().primary, QString(), this);
    m_add->setObjectName(QStringLiteral("addPartnerButton"));
    m_add->raise();

    connect(m_retry, &QPushButton::clicked, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListReload {}); });
    connect(m_list->loadAgainButton(), &QPushButton::clicked, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListNext {}); });
    connect(m_list, &PartnerListView::nearEnd, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListNext {}); });
    connect(m_list, &PartnerListView::refreshRequested, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListRefresh {}); });
    connect(m_list, &PartnerListView::rowActivated, this, [this](qsizetype row) {
        const QList<Partner> &partners = m_list->partners();
        if (row >= 0 && row < partners.size()) {
            runDetached(editPartner(partners[row]), QStringLiteral("partner edit dialog"));
        }
    });
    connect(m_add, &QAbstractButton::clicked, this,
            [this]() { runDetached(addPartner(), QStringLiteral("partner add dialog")); });
    connect(m_bloc, &StateHolder::stateChanged, this, &PartnerScreen::render);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &PartnerScreen::retranslate);

    retranslate();
    render();
    m_bloc->add(PartnerListEvents::Init {});
}

PartnerScreen::~PartnerScreen()
{
    m_bloc->close();
}

void PartnerScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::partner,
                        [](const RouteEntry &, AppRouter &) -> QWidget * { return new PartnerScreen; });
}

void PartnerScreen::retranslate()
{
    m_title->setText(i18n::t(u"common.partner", TextParams {{QStringLiteral("n"), 2}}));
    // The refresh button shares the image reload text ("Reload").
    m_refresh->setToolTip(i18n::t(u"widgets.customNetworkImage.reload") + QStringLiteral(" (F5)"));
    m_loadingText->setText(i18n::t(u"screens.partnerScreen.loadingPartners"));
    m_errorText->setText(i18n::t(u"screens.partnerScreen.failedToLoadPartners"));
    m_retry->setText(i18n::t(u"common.retry"));
    m_emptyText->setText(i18n::t(u"screens.partnerScreen.noPartners"));
}

void PartnerScreen::refresh()
{
    m_bloc->add(PartnerListEvents::PartnerListRefresh {});
}

void PartnerScreen::render()
{
    const PartnerListState &state = m_bloc->state();
    // The pull indicator ends with the next state, whatever it is.
    m_list->endRefresh();
    switch (state.status) {
    case PartnerListStatus::initial:
    case PartnerListStatus::loading:
        m_body->setCurrentIndex(loadingPage);
        return;
    case PartnerListStatus::error:
        m_body->setCurrentIndex(errorPage);
        return;
    case PartnerListStatus::loaded:
    case PartnerListStatus::loadingNext:
    case PartnerListStatus::nextError:
    case PartnerListStatus::refreshing:
        break;
    }
    m_list->setPartners(state.partners);
    m_list->setFooter(state.status == PartnerListStatus::loadingNext     ? PartnerListView::Footer::loading
                          : state.status == PartnerListStatus::nextError ? PartnerListView::Footer::error
                                                                         : PartnerListView::Footer::none);
    m_body->setCurrentIndex(state.partners.isEmpty() ? emptyPage : listPage);
}

void PartnerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void PartnerScreen::placeAddButton()
{
    const QSize size = m_add->sizeHint();
    m_add->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(),
                       size.height());
    m_add->raise();
}

QCoro::Task<> PartnerScreen::addPartner()
{
    QPointer<PartnerScreen> self(this);
    const std::optional<Partner> added = co_await AddPartnerDialog::ask(this);
    if (!added) {
        co_return;
    }
    if (!self || !self->isVisible()) {
        logWarning() << "The partner screen was left before the add dialog answered";
        co_return;
    }
    GlobalSnackBar::show(self, i18n::t(u"screens.partnerScreen.partnerAddedSuccessfully"));
}

QCoro::Task<> PartnerScreen::editPartner(Partner partner)
{
    QPointer<PartnerScreen> self(this);
    const std::optional<EditPartnerDialogResult> answer
        = co_await EditPartnerDialog::ask(this, std::move(partner));
    if (!answer) {
        co_return;
    }
    if (!self || !self->isVisible()) {
        logWarning() << "The partner screen was left before the edit dialog answered";
        co_return;
    }
    if (answer->editedPartner) {
        GlobalSnackBar::show(self, i18n::t(u"screens.partnerScreen.partnerEditedSuccessfully"));
    } else if (answer->deletedPartner) {
        GlobalSnackBar::show(self, i18n::t(u"screens.partnerScreen.partnerDeletedSuccessfully"));
    }
}
