/*
 * Lays out the main navigation beside a stack that holds one page per tab. Wide windows get a side
 * rail with a header, tab buttons and a version footer; narrow windows get a bottom bar with the
 * same tabs. Clicks in either button group only ask the AppRouter to change tab. The router's
 * activeTabChanged signal drives showTab, which builds a tab's content the first time, checks the
 * matching button in both groups and fades the page in. Resizes swap rail and bar at
 * desktopMinWidth. Language changes retitle the buttons, and changes of the preferred locales set
 * the default QLocale used for formatting.
 */
#include "screens/main_screen/main_screen.h"

#include "config/assets.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "widgets/global_snackbar.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One icon per tab, in tab order; it is indexed up to AppRouter::tabCount, so its size has to
// cover every tab.
const std::array<const char *, 3> kIcons {"assets/icons/list.svg", "assets/icons/people_outline.svg",
                                          "assets/icons/settings_outline.svg"};

// Index 0 is measurements and 1 is partner; any other index falls to settings.
QString tabLabel(int index)
{
    switch (index) {
    case 0:
        return i18n::t(u"common.measurements");
    case 1:
        // Every reader of the partner label passes the count 2.
        return i18n::t(u"common.partner", TextParams {{QStringLiteral("n"), 2}});
    default:
        return i18n::t(u"common.settings");
    }
}

// Current forms of deprecated ISO 639 codes.
QString currentLanguageCode(QString code)
{
    // Example: "IW" is lowered to "iw" and becomes "he"; a code not in the table, such as "de",
    // comes back only lowered.
    static const QHash<QString, QString> replaced {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")}, {QStringLiteral("tl"), QStringLiteral("fil")},
    };
    code = code.toLower();
    return replaced.value(code, code);
}

} // namespace

MainScreen::MainScreen(AppRouter *router, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
{
    setObjectName(QStringLiteral("mainScreen"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Side navigation: the rail with its header and destinations, the version footer below.
    m_rail = new QWidget(this);
    m_rail->setObjectName(QStringLiteral("navigationRail"));
    m_rail->setAttribute(Qt::WA_StyledBackground);
    m_rail->setFixedWidth(railWidth);
    auto *railLayout = new QVBoxLayout(m_rail);
    railLayout->setContentsMargins(12, 16, 12, 0);
    railLayout->setSpacing(4);
    m_railHeader = new QLabel(m_rail);
    m_railHeader->setObjectName(QStringLiteral("navigationHeader"));
    m_railHeader->setContentsMargins(16, 0, 0, 12);
    QFont headerFont = m_railHeader->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.15);
    headerFont.setWeight(QFont::Medium);
    m_railHeader->setFont(headerFont);
    railLayout->addWidget(m_railHeader);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setProperty(SnackBarHost::keepClearProperty, true);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 6, 8, 6);

    m_railGroup = new QButtonGroup(this);
    m_barGroup = new QButtonGroup(this);
    // Each tab gets two buttons with the same id, one in each group, so both groups report the
    // same tab index.
    for (int i = 0; i < AppRouter::tabCount; ++i) {
        const QIcon icon(assetResourcePath(QString::fromLatin1(kIcons[static_cast<std::size_t>(i)])));
        auto *railButton = new QToolButton(m_rail);
        railButton->setObjectName(QStringLiteral("railDestination%1").arg(i));
        railButton->setIcon(icon);
        railButton->setIconSize(QSize(24, 24));
        railButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        railButton->setCheckable(true);
        railButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        railButton->setMinimumHeight(48);
        railButton->setCursor(Qt::PointingHandCursor);
        // A click moves the keyboard focus too, so its frame never stays on the tab left.
        railButton->setFocusPolicy(Qt::StrongFocus);
        railLayout->addWidget(railButton);
        m_railGroup->addButton(railButton, i);
        m_railButtons[static_cast<std::size_t>(i)] = railButton;

        auto *barButton = new QToolButton(m_bar);
        barButton->setObjectName(QStringLiteral("barDestination%1").arg(i));
        barButton->setIcon(icon);
        barButton->setIconSize(QSize(24, 24));
        barButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        barButton->setCheckable(true);
        barButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        barButton->setMinimumHeight(56);
        barButton->setCursor(Qt::PointingHandCursor);
        barButton->setFocusPolicy(Qt::StrongFocus);
        barLayout->addWidget(barButton);
        m_barGroup->addButton(barButton, i);
        m_barButtons[static_cast<std::size_t>(i)] = barButton;
    }
    railLayout->addStretch(1);

    m_footer = new QLabel(m_rail);
    m_footer->setObjectName(QStringLiteral("navigationFooter"));
    m_footer->setAttribute(Qt::WA_StyledBackground);
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setContentsMargins(8, 8, 8, 8);
    QFont small = m_footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setWeight(QFont::Medium);
    m_footer->setFont(small);
    m_footer->setText(footerText());

    // The rail and footer are moved into a new side column, and m_rail is then pointed at that
    // column. applyWidthClass therefore shows or hides the rail and footer together.
    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("sideNavigation"));
    side->setFixedWidth(railWidth);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    m_rail->setParent(side);
    m_footer->setParent(side);
    sideLayout->addWidget(m_rail, 1);
    sideLayout->addWidget(m_footer);
    m_rail = side;

    m_tabs = new QStackedWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabContents"));
    for (int i = 0; i < AppRouter::tabCount; ++i) {
        // Empty slots; a tab's content is built the first time it is shown.
        m_tabs->addWidget(new QWidget(m_tabs));
    }

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tabs, 1);
    column->addWidget(m_bar);
    outer->addWidget(m_rail);
    outer->addLayout(column, 1);

    // The buttons do not switch the stack themselves; the router's activeTabChanged signal brings
    // the change back through showTab.
    connect(m_railGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_router) {
            m_router->setActiveTab(id);
        }
    });
    connect(m_barGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_router) {
            m_router->setActiveTab(id);
        }
    });
    if (m_router) {
        connect(m_router, &AppRouter::activeTabChanged, this, &MainScreen::showTab);
    }
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &MainScreen::retranslate);
    connect(&LocaleSettings::instance().localeSource(), &LocaleSource::preferredLocalesChanged, this,
            &MainScreen::onPreferredLocalesChanged);

    // Texts, the first tab and the width class are set once here, because the signals only report
    // later changes. Without a router, showTab turns the request away and the stack keeps its
    // empty slots.
    retranslate();
    showTab(m_router ? m_router->activeTab() : 0);
    applyWidthClass();
}

QString MainScreen::footerText() const
{
    const Environment &environment = env();
    // Example: version "1.2.0" and build number "45" give "v1.2.0+45".
    return QStringLiteral("v") + environment.version() + QLatin1Char('+') + environment.buildNumber();
}

QWidget *MainScreen::tabContent(int index) const
{
    if (index < 0 || index >= AppRouter::tabCount) {
        return nullptr;
    }
    return m_tabContents[static_cast<std::size_t>(index)];
}

// Only the first preferred locale counts. Its language part, up to the first '-', '_', '.' or '@',
// is normalised and matched against the codes of the supported locales. No match falls back to the
// first supported locale, and an empty list gives "en". Example: "iw_IL.UTF-8" becomes "iw", then
// "he", which is returned if a supported locale has that code.
QString MainScreen::formattingLocaleFor(const QStringList &preferredLocales)
{
    if (preferredLocales.isEmpty()) {
        return QStringLiteral("en");
    }
    const QString tag = preferredLocales.first();
    const qsizetype end = tag.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    const QString language = currentLanguageCode(end < 0 ? tag : tag.left(end));
    for (AppLocale locale : AppLocaleUtils::supportedLocales()) {
        if (languageCode(locale) == language) {
            return languageCode(locale);
        }
    }
    return languageCode(AppLocaleUtils::supportedLocales().first());
}

void MainScreen::onPreferredLocalesChanged(const QStringList &locales)
{
    // Sets the process-wide default QLocale for later number and date formatting. This is separate
    // from the interface texts, which retranslate handles.
    QLocale::setDefault(QLocale(formattingLocaleFor(locales)));
}

void MainScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidthClass();
}

void MainScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

void MainScreen::applyWidthClass()
{
    // A width exactly equal to desktopMinWidth already counts as desktop.
    m_desktop = width() >= desktopMinWidth;
    m_rail->setVisible(m_desktop);
    m_bar->setVisible(!m_desktop);
}

void MainScreen::retranslate()
{
    m_railHeader->setText(i18n::t(u"common.navigation"));
    for (int i = 0; i < AppRouter::tabCount; ++i) {
        m_railButtons[static_cast<std::size_t>(i)]->setText(tabLabel(i));
        m_barButtons[static_cast<std::size_t>(i)]->setText(tabLabel(i));
    }
}

void MainScreen::showTab(int index)
{
    // Out-of-range indexes and a missing router change nothing, neither the stack nor the checked
    // buttons.
    if (index < 0 || index >= AppRouter::tabCount || !m_router) {
        return;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (!m_tabContents[slot]) {
        const QString routeName = AppRouter::tabRouteName(index);
        QWidget *content = nullptr;
        // A tab with its own nested page stack gets a PageStackView. Any other tab gets the single
        // page the router builds for its route, tagged with the routeName property.
        if (PageStack *stack = m_router->nestedStack(routeName)) {
            content = new PageStackView(m_router, stack, m_tabs);
        } else {
            content = m_router->buildPage(RouteEntry {0, PageRoute {routeName, {}, {}}});
            content->setProperty("routeName", routeName);
        }
        // Inserting at `index` pushes the placeholder to index + 1, so removing it leaves the new
        // content at the tab's own index. deleteLater defers the delete until control returns to
        // the event loop.
        QWidget *empty = m_tabs->widget(index);
        m_tabs->insertWidget(index, content);
        m_tabs->removeWidget(empty);
        empty->deleteLater();
        m_tabContents[slot] = content;
    }
    // Both groups are checked so that rail and bar agree, whichever side or the router caused the
    // change.
    m_railButtons[slot]->setChecked(true);
    m_barButtons[slot]->setChecked(true);
    // This is computed before setCurrentIndex. Only a real switch on a visible screen fades, so
    // the first show from the constructor and a repeat of the current tab are not animated.
    const bool animate = m_tabs->currentIndex() != index && isVisible();
    m_tabs->setCurrentIndex(index);
    if (animate) {
        QWidget *content = m_tabContents[slot];
        // The effect is a child of the content and the animation a child of the effect.
        // setGraphicsEffect(nullptr) at the end deletes the effect, and its child animation with
        // it, leaving the page without an effect layer.
        auto *effect = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(tabAnimationMs);
        fade->setEasingCurve(QEasingCurve::InOutCubic);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QPointer<QWidget> target(content);
        connect(fade, &QPropertyAnimation::finished, content, [target]() {
            if (target) {
                target->setGraphicsEffect(nullptr);
            }
        });
        fade->start();
    }
}
