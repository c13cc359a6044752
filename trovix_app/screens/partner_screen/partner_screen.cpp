/*
 * Builds the partner tab: an app bar with a refresh button, a stack of loading, error, empty and
 * list pages, and a floating add button. User actions become events for the list bloc, and each
 * state the bloc publishes comes back through render, which picks the page and feeds the list. The
 * constructor finishes all connections before it renders once and adds Init, so the first state
 * from the bloc reaches render. Adding and editing run as detached coroutines that await a modal
 * dialog and show a snackbar only if the screen is still visible afterwards.
 */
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
#include "widgets/app_bar.h"
#include "widgets/global_snackbar.h"
#include "widgets/list_state_pages.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString addIcon = QStringLiteral("assets/icons/add.svg");

} // namespace

// A null bloc is replaced by a new one. In both cases the screen becomes its parent just below, so
// the bloc is deleted together with the screen.
PartnerScreen::PartnerScreen(PartnerListBloc *bloc, QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc ? bloc : new PartnerListBloc)
{
    setObjectName(QStringLiteral("partnerScreen"));
    m_bloc->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new AppBar(this);
    m_title = appBar->title();
    // On the desktop the pull gesture has a button and F5 beside it.
    m_refresh = new QToolButton(appBar);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    AppBar::setUpIconButton(m_refresh, WorkspaceIcons::refresh);
    m_refresh->setCursor(Qt::PointingHandCursor);
    appBar->addTrailing(m_refresh);
    layout->addWidget(appBar);
    connect(m_refresh, &QToolButton::clicked, this, &PartnerScreen::refresh);
    // F5 works while the screen is shown in the active window, wherever the focus is (after a
    // tab change it stays on the navigation); a hidden tab never takes it.
    auto *f5 = new QShortcut(QKeySequence::Refresh, this);
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, &PartnerScreen::refresh);

    // The list view is created without a parent and is passed to ListStatePages, which shows it as
    // the list page.
    m_list = new PartnerListView;
    m_pages = new ListStatePages(m_list, this);
    m_pages->setObjectName(QStringLiteral("partnerBody"));
    m_pages->loadingText()->setObjectName(QStringLiteral("loadingPartners"));
    m_pages->errorText()->setObjectName(QStringLiteral("failedToLoadPartners"));
    m_pages->emptyText()->setObjectName(QStringLiteral("noPartners"));
    layout->addWidget(m_pages, 1);

    // The add button floats over the pages instead of sitting in the layout. placeAddButton
    // positions it on every resize, and raise puts it above its sibling widgets.
    m_add = new FloatingActionButton(FloatingActionButton::Size::regular,
                                     WorkspaceIcons::icon(addIcon, Qt::white),
                                     ThemeConfig::lightTheme().primary, QString(), this);
    m_add->setObjectName(QStringLiteral("addPartnerButton"));
    m_add->raise();

    connect(m_pages->retryButton(), &QPushButton::clicked, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListReload {}); });
    connect(m_list->loadAgainButton(), &QPushButton::clicked, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListNext {}); });
    connect(m_list, &PartnerListView::nearEnd, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListNext {}); });
    connect(m_list, &PartnerListView::refreshRequested, this,
            [this]() { m_bloc->add(PartnerListEvents::PartnerListRefresh {}); });
    // The row is checked against the partners the view holds at that moment, so an index outside
    // that list opens nothing. The partner is copied into the coroutine before the dialog opens.
    connect(m_list, &PartnerListView::rowActivated, this, [this](qsizetype row) {
        const QList<Partner> &partners = m_list->partners();
        if (row >= 0 && row < partners.size()) {
            runDetached(editPartner(partners[row]), QStringLiteral("partner edit dialog"));
        }
    });
    connect(m_add, &QAbstractButton::clicked, this,
            [this]() { runDetached(addPartner(), QStringLiteral("partner add dialog")); });
    // render runs on every state the bloc publishes, and retranslate runs whenever the locale
    // changes.
    connect(m_bloc, &StateHolder::stateChanged, this, &PartnerScreen::render);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &PartnerScreen::retranslate);

    // Texts and the first page are set before Init is added, so the loading page is already
    // visible while the first page is fetched, because status initial maps to loading.
    retranslate();
    render();
    m_bloc->add(PartnerListEvents::Init {});
}

PartnerScreen::~PartnerScreen()
{
    // The bloc is closed explicitly here, before Qt deletes it as a child of the screen.
    m_bloc->close();
}

QStackedWidget *PartnerScreen::body() const
{
    return m_pages;
}

QPushButton *PartnerScreen::retryButton() const
{
    return m_pages->retryButton();
}

void PartnerScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::partner,
                        [](const RouteEntry &, AppRouter &) -> QWidget * { return new PartnerScreen; });
}

void PartnerScreen::retranslate()
{
    // n = 2 selects the plural form for the title.
    m_title->setText(i18n::t(u"common.partner", TextParams {{QStringLiteral("n"), 2}}));
    // The refresh button shares the image reload text ("Reload").
    m_refresh->setToolTip(i18n::t(u"widgets.customNetworkImage.reload") + QStringLiteral(" (F5)"));
    m_pages->loadingText()->setText(i18n::t(u"screens.partnerScreen.loadingPartners"));
    m_pages->errorText()->setText(i18n::t(u"screens.partnerScreen.failedToLoadPartners"));
    m_pages->retryButton()->setText(i18n::t(u"common.retry"));
    m_pages->emptyText()->setText(i18n::t(u"screens.partnerScreen.noPartners"));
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
    // initial and loading show the full-page spinner, and error shows the full-page error with
    // Retry. The other four statuses keep the list and show their progress only in its footer. For
    // example, nextError shows the partners already loaded plus the footer's error, and refreshing
    // shows the list with no footer.
    switch (state.status) {
    case PartnerListStatus::initial:
    case PartnerListStatus::loading:
        m_pages->showPage(ListStatePages::Page::loading);
        return;
    case PartnerListStatus::error:
        m_pages->showPage(ListStatePages::Page::error);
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
    // An empty list shows the empty page in every list status, including refreshing and nextError.
    m_pages->showPage(state.partners.isEmpty() ? ListStatePages::Page::empty : ListStatePages::Page::list);
}

void PartnerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void PartnerScreen::placeAddButton()
{
    const QSize size = m_add->sizeHint();
    // The button keeps a 16 px margin from the right and bottom edges at its preferred size. For
    // example, a 56x56 hint on an 800x600 screen gives x = 800 - 56 - 16 = 728 and y = 600 - 56 -
    // 16 = 528.
    m_add->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(),
                       size.height());
    m_add->raise();
}

QCoro::Task<> PartnerScreen::addPartner()
{
    QPointer<PartnerScreen> self(this);
    // The dialog answers nothing when it was cancelled or dismissed, and then no snackbar appears.
    const std::optional<Partner> added = co_await AddPartnerDialog::ask(this);
    if (!added) {
        co_return;
    }
    // While the dialog was open the screen may have been deleted or hidden by a tab change; the
    // snackbar appears only on a screen that still exists and is visible.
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
    // The result carries one of the two fields; the change is checked first.
    if (answer->editedPartner) {
        GlobalSnackBar::show(self, i18n::t(u"screens.partnerScreen.partnerEditedSuccessfully"));
    } else if (answer->deletedPartner) {
        GlobalSnackBar::show(self, i18n::t(u"screens.partnerScreen.partnerDeletedSuccessfully"));
    }
}
