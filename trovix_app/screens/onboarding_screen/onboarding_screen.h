#pragma once

#include "config/onboarding_config.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class AppRouter;
class OnboardingCubit;
class OnboardingPage;
class PageDots;
class QLabel;
class QPropertyAnimation;
class QPushButton;

// The introduction: the configured pages one at a time, moved only with "Back" and
// "Next" ("Try now" on the last page), with page dots and "Skip". Finishing or skipping records
// that the introduction was done and leaves the screen: back to where it was opened from when
// something lies below it on the router's stack, otherwise on to the main screen.
//
// The screen is the route's wrapper: it creates its OnboardingCubit and closes it when it goes.
class OnboardingScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int logoHeight = 75;
    static constexpr int pageAnimationMs = 250;

    // Without a cubit one is made from the ServiceLocator's repositories; without a
    // configuration the build's introduction is shown.
    explicit OnboardingScreen(AppRouter *router, OnboardingCubit *cubit = nullptr,
                              std::optional<OnboardingConfig> config = std::nullopt,
                              QWidget *parent = nullptr);
    ~OnboardingScreen() override;

    static void registerRoute(AppRouter &router);

    int currentIndex() const { return m_index; }
    int pageCount() const { return int(m_pages.size()); }
    OnboardingPage *page(int index) const { return m_pages.at(std::size_t(index)); }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *skipButton() const { return m_skip; }
    PageDots *dots() const { return m_dots; }
    OnboardingCubit *cubit() const { return m_cubit; }

    // The button flows (public for tests).
    void next();
    void back();
    QCoro::Task<> skip();
    QCoro::Task<> finish();

Q_SIGNALS:
    // The mark is recorded (or its failure logged); the screen leaves next.
    void finished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void goTo(int index);
    void placePages(bool animated);
    void updateControls();
    void retranslate();

    QPointer<AppRouter> m_router;
    OnboardingCubit *m_cubit = nullptr;
    OnboardingConfig m_config;
    int m_index = 0;
    QWidget *m_viewport = nullptr;
    QWidget *m_strip = nullptr;
    std::vector<OnboardingPage *> m_pages;
    QPropertyAnimation *m_slide = nullptr;
    PageDots *m_dots = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_skip = nullptr;
    bool m_finishing = false;
};
