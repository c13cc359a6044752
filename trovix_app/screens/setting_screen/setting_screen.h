#pragma once

#include "screens/setting_screen/cubits/setting_cubit.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppRouter;
class QLabel;
class QPushButton;
class QToolButton;
class SettingPopupMenu;

// The settings tab: who is signed in, sign-in for a signed-out user, sign-out and account
// deletion through the popup menu, the user management for tenant administrators, and the
// introduction for a user who signs in without having seen it.
//
// The screen is the route's wrapper: it creates its SettingCubit and closes it when it goes.
class SettingScreen : public QWidget
{
    Q_OBJECT
public:
    // Without a cubit one is made from the ServiceLocator's AuthRepository.
    explicit SettingScreen(AppRouter *router, SettingCubit *cubit = nullptr, QWidget *parent = nullptr);
    ~SettingScreen() override;

    static void registerRoute(AppRouter &router);

    SettingCubit *cubit() const { return m_cubit; }
    SettingPopupMenu *popupMenu() const { return m_menu; }
    QToolButton *accountEntry() const { return m_account; }
    QToolButton *productEntry() const { return m_product; }
    QToolButton *userManagementEntry() const { return m_userManagement; }
    QToolButton *apiKeyEntry() const { return m_apiKey; }
    QPushButton *loginButton() const { return m_login; }
    QLabel *browserWaitLabel() const { return m_browserWait; }
    QPushButton *cancelSignInButton() const { return m_cancelSignIn; }
    QLabel *versionLabel() const { return m_version; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onStateChanged();
    void render();
    void retranslate();
    void applyWidthClass();

    QPointer<AppRouter> m_router;
    SettingCubit *m_cubit = nullptr;
    SettingState m_previous;
    QLabel *m_title = nullptr;
    SettingPopupMenu *m_menu = nullptr;
    QToolButton *m_account = nullptr;
    QToolButton *m_product = nullptr;
    QToolButton *m_userManagement = nullptr;
    QToolButton *m_apiKey = nullptr;
    QWidget *m_loginBox = nullptr;
    QPushButton *m_login = nullptr;
    QLabel *m_browserWait = nullptr;
    QPushButton *m_cancelSignIn = nullptr;
    QLabel *m_version = nullptr;
};
