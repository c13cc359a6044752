/*
 * Builds the introduction screen from a logo, a pager of OnboardingPage widgets, page dots, Back
 * and Next buttons and a Skip link. All pages sit on one strip inside a clipping viewport, and
 * m_index decides which page shows. next and back call goTo, which moves the playing animation to
 * the new page, updates the buttons and slides the strip through placePages; resizeEvent lays the
 * strip out again without animation. Next on the last page, or a confirmed Skip, runs finish. It
 * stores the mark through the cubit, emits finished and leaves the route, and m_finishing keeps a
 * second finish from starting while one runs.
 */
#include "screens/onboarding_screen/onboarding_screen.h"

#include "config/assets.h"
#include "config/routing/onboarding_route_guard.h"
#include "config/routing/route_names.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "screens/onboarding_screen/cubits/onboarding_cubit.h"
#include "screens/onboarding_screen/widgets/onboarding_page.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/asset_pixmap.h"
#include "widgets/confirmation_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
void retainRoomWhenHidden(QWidget *widget)
{
    // With retainSizeWhenHidden the layout keeps the widget's slot empty instead of closing up
    // around it.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}
} // namespace

OnboardingScreen::OnboardingScreen(AppRouter *router, OnboardingCubit *cubit,
                                   std::optional<OnboardingConfig> config, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_cubit(cubit ? cubit : new OnboardingCubit)
    , m_config(config ? std::move(*config) : env().onboardingConfig)
{
    setObjectName(QStringLiteral("onboardingScreen"));
    m_cubit->setParent(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("onboardingLogo"));
    // Drawn for the screen's pixel ratio, so that it stays sharp at a scale of 2.
    const QPixmap pixmap = assetPixmap(m_config.logoAsset, logoHeight, logo->devicePixelRatioF());
    // A missing logo leaves the label empty; its fixed height still keeps the space, so the rest
    // of the column does not move up.
    if (!pixmap.isNull()) {
        logo->setPixmap(pixmap);
    }
    logo->setFixedHeight(logoHeight);
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    column->addSpacing(24);

    // The pager: all pages side by side on a strip that slides inside a clipping viewport.
    // There is no swiping; only the buttons move it.
    m_viewport = new QWidget(this);
    m_viewport->setObjectName(QStringLiteral("onboardingPager"));
    m_strip = new QWidget(m_viewport);
    // The pages are children of the strip but in no layout; placePages sets their geometry by
    // hand.
    for (const OnboardingPageConfig &pageConfig : m_config.pages) {
        auto *page = new OnboardingPage(pageConfig, m_strip);
        m_pages.push_back(page);
    }
    // The animation moves the strip's position; the viewport clips it, so only the page under the
    // viewport is seen.
    m_slide = new QPropertyAnimation(m_strip, "pos", this);
    m_slide->setDuration(pageAnimationMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    // Stretch factor 1: the pager takes all the height the logo, dots and buttons leave.
    column->addWidget(m_viewport, 1);

    // The dots are created even for a single page, so updateControls can always call setCurrent;
    // with zero or one page they are only hidden.
    m_dots = new PageDots(pageCount(), this);
    if (pageCount() > 1) {
        column->addSpacing(8);
        column->addWidget(m_dots);
    } else {
        m_dots->hide();
    }

    column->addSpacing(8);
    // Both buttons take their icon colours from the light theme, whatever theme is active.
    const QColor primary = ThemeConfig::lightTheme().primary;
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    m_back = new QPushButton(WorkspaceIcons::icon(QStringLiteral("assets/icons/arrow_back.svg"), primary),
                             QString(), this);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->setProperty("outlined", true);
    m_back->setAutoDefault(false);
    // Hidden buttons keep their room, so the row stays in one place on every page.
    retainRoomWhenHidden(m_back);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    // A filled button in the primary colour: its arrow is white like its text.
    m_next = new QPushButton(WorkspaceIcons::icon(QStringLiteral("assets/icons/arrow_forward.svg"),
                                                  ThemeConfig::lightTheme().onPrimary),
                             QString(), this);
    m_next->setObjectName(QStringLiteral("onboardingNext"));
    m_next->setProperty("elevated", true);
    // The arrow follows the text.
    m_next->setLayoutDirection(Qt::RightToLeft);
    m_next->setAutoDefault(false);
    buttons->addWidget(m_next);
    column->addLayout(buttons);

    column->addSpacing(8);
    m_skip = new QPushButton(this);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setFlat(true);
    m_skip->setAutoDefault(false);
    retainRoomWhenHidden(m_skip);
    column->addWidget(m_skip, 0, Qt::AlignHCenter);

    connect(m_next, &QPushButton::clicked, this, &OnboardingScreen::next);
    connect(m_back, &QPushButton::clicked, this, &OnboardingScreen::back);
    // The clicked signal cannot await the confirmation dialog, so the skip coroutine is handed to
    // runDetached with a label.
    connect(m_skip, &QPushButton::clicked, this,
            [this]() { runDetached(skip(), QStringLiteral("skip introduction")); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &OnboardingScreen::retranslate);

    // retranslate sets all texts and also calls updateControls; the second call below does the
    // same work once more.
    retranslate();
    updateControls();
    // Only the first page starts playing. The empty check keeps a configuration without pages from
    // indexing an empty vector.
    if (!m_pages.empty()) {
        m_pages.front()->setCurrent(true);
    }
}

OnboardingScreen::~OnboardingScreen()
{
    // The cubit is closed here, before its QObject parent deletes it as a child of this widget.
    m_cubit->close();
}

void OnboardingScreen::registerRoute(AppRouter &router)
{
    // Each navigation to the route builds a fresh screen with the default cubit and the build's
    // configuration.
    router.registerPage(RouteNames::onboarding, [](const RouteEntry &, AppRouter &appRouter) {
        return new OnboardingScreen(&appRouter);
    });
}

void OnboardingScreen::retranslate()
{
    m_back->setText(i18n::t(u"screens.onboardingScreen.back"));
    m_skip->setText(i18n::t(u"screens.onboardingScreen.skip"));
    for (OnboardingPage *page : m_pages) {
        page->retranslate();
    }
    updateControls();
}

void OnboardingScreen::updateControls()
{
    // With 3 pages, index 2 is the last: Back shows, Next reads "Try now" and Skip hides. With no
    // pages, index 0 already counts as last, so the first press finishes.
    const bool last = m_index + 1 >= pageCount();
    m_back->setVisible(m_index > 0);
    m_next->setText(last ? i18n::t(u"screens.onboardingScreen.tryNow")
                         : i18n::t(u"screens.onboardingScreen.next"));
    m_skip->setVisible(!last);
    m_dots->setCurrent(m_index);
}

void OnboardingScreen::next()
{
    // On the last page, Next finishes instead of moving, which is why it reads "Try now" there.
    if (m_index + 1 >= pageCount()) {
        runDetached(finish(), QStringLiteral("finish introduction"));
        return;
    }
    goTo(m_index + 1);
}

void OnboardingScreen::back()
{
    if (m_index > 0) {
        goTo(m_index - 1);
    }
}

void OnboardingScreen::goTo(int index)
{
    // The index must be valid: next and back only call this after a bounds check. The old page
    // stops its animation before the new one starts.
    m_pages[std::size_t(m_index)]->setCurrent(false);
    m_index = index;
    m_pages[std::size_t(m_index)]->setCurrent(true);
    updateControls();
    placePages(true);
}

void OnboardingScreen::placePages(bool animated)
{
    const QSize size = m_viewport->size();
    // std::max keeps the strip at least one viewport wide when there are no pages.
    m_strip->resize(size.width() * std::max(1, pageCount()), size.height());
    // With a 400 px viewport and 3 pages the strip is 1200 px wide, the pages start at x 0, 400
    // and 800, and index 2 puts the strip at −800.
    for (int i = 0; i < pageCount(); ++i) {
        m_pages[std::size_t(i)]->setGeometry(i * size.width(), 0, size.width(), size.height());
    }
    const QPoint target(-m_index * size.width(), 0);
    // The running slide is stopped and the new one starts from the strip's current position, so a
    // press during a slide carries on from wherever the strip is.
    m_slide->stop();
    // While the screen is hidden, for example before it is first shown, the strip jumps straight
    // to its place.
    if (animated && isVisible()) {
        m_slide->setStartValue(m_strip->pos());
        m_slide->setEndValue(target);
        m_slide->start();
    } else {
        m_strip->move(target);
    }
}

void OnboardingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Desktop or not follows the window's width, not this widget's own width.
    const bool desktop = window()->width() >= MainScreen::desktopMinWidth;
    for (OnboardingPage *page : m_pages) {
        page->setDesktop(desktop);
    }
    // Without animation, so the strip follows the new viewport width at once instead of sliding
    // after every resize.
    placePages(false);
}

QCoro::Task<> OnboardingScreen::skip()
{
    // The screen may be destroyed while the dialog is open; self tells whether it still exists
    // afterwards.
    QPointer<OnboardingScreen> self(this);
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.onboardingScreen.skipOnboardingTitle"),
        i18n::t(u"screens.onboardingScreen.skipOnboardingConfirmation"), i18n::t(u"common.yes"));
    // Covers both a dismissed dialog (nullopt) and a "no".
    if (confirmed != true) {
        co_return;
    }
    if (!self || !self->isVisible()) {
        logWarning() << "The introduction was left before the skip confirmation answered";
        co_return;
    }
    co_await self->finish();
}

QCoro::Task<> OnboardingScreen::finish()
{
    // A second Next press or Skip while a finish is running does nothing.
    if (m_finishing) {
        co_return;
    }
    m_finishing = true;
    QPointer<OnboardingScreen> self(this);
    // Both pointers are checked after the save, since the screen or the router may be gone by
    // then.
    QPointer<AppRouter> router = m_router;
    // The cubit never fails: a mark that cannot be stored is logged, and the user still goes on.
    const bool stored = co_await m_cubit->finishOnboarding();
    if (!stored) {
        // Without the mark the guard would send the user straight back here; it lets them
        // through for the rest of this run instead.
        OnboardingRouteGuard::rememberFinishedThisRun();
    }
    if (self) {
        // Emitted before navigating, while the screen is still on the stack.
        Q_EMIT self->finished();
    }
    if (router) {
        // Opened over another route, the screen pops back to it; as the only route, it is replaced
        // by the main screen.
        if (router->rootStack().entries().size() > 1) {
            router->popTop();
        } else {
            co_await router->replaceAsync(PageRoute {RouteNames::main, {}, {}});
        }
    }
    if (self) {
        // Reset only if the screen survived; after a pop or replace it is usually gone.
        self->m_finishing = false;
    }
}
