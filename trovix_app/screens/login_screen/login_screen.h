#pragma once

#include "screens/login_screen/cubits/login_cubit.h"

#include <QPointer>
#include <QWidget>

class AppRouter;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SmallProgressIndicator;

// The full-window screen of "/login": starts the browser sign-in as soon as it appears, offers
// "Login" to start it again, and replaces itself with the main navigation on success. Coming
// back to the application (its window becomes active again) returns to the idle screen.
//
// The screen is the route's wrapper: it creates its LoginCubit and closes it when it goes.
class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spinnerBoxHeight = 48;
    static constexpr int logoHeight = 100;

    // `router` receives the replacement by the main route (none: nothing is replaced). Without
    // a cubit one is made from the ServiceLocator's AuthRepository.
    explicit LoginScreen(AppRouter *router, LoginCubit *cubit = nullptr, QWidget *parent = nullptr);
    ~LoginScreen() override;

    static void registerRoute(AppRouter &router);

    LoginCubit *cubit() const { return m_cubit; }
    QPushButton *loginButton() const { return m_button; }
    QLabel *browserWaitLabel() const { return m_browserWait; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isSpinnerShown() const;

private:
    void onStateChanged();
    void onApplicationStateChanged(Qt::ApplicationState state);

    QPointer<AppRouter> m_router;
    LoginCubit *m_cubit = nullptr;
    QWidget *m_topBlank = nullptr;
    QWidget *m_spinnerBox = nullptr;
    QPushButton *m_button = nullptr;
    QLabel *m_browserWait = nullptr;
    QPushButton *m_cancel = nullptr;
    LoginStatus m_shownStatus = LoginStatus::initial;
    Qt::ApplicationState m_applicationState = Qt::ApplicationInactive;
    bool m_leftApplication = false;
};
