#pragma once

#include "screens/login_screen/cubits/login_failure.h"
#include "util/state_holder.h"

#include <QCoroTask>

#include <memory>

class AuthRepository;

enum class LoginStatus { initial, loading, error, success };

struct LoginState
{
    LoginStatus status = LoginStatus::initial;
    // What went wrong, with the status error.
    LoginFailure failure = LoginFailure::none;
    // A sign-in waits for the user in the browser.
    bool waitingForBrowser = false;
    bool operator==(const LoginState &) const = default;
};

// The login screen's sign-in: success when a profile is loaded afterwards, error otherwise (a
// missing credential store told apart from every other failure).
class LoginCubit : public Cubit<LoginState>
{
    Q_OBJECT
public:
    // Looks up the AuthRepository.
    explicit LoginCubit(QObject *parent = nullptr);
    LoginCubit(std::shared_ptr<AuthRepository> repository, QObject *parent = nullptr);

    // One sign-in; a call while one waits for the browser opens its page again. Nothing
    // escapes.
    QCoro::Task<> login();
    // Ends the sign-in that waits for the browser.
    void cancelSignIn();
    // Back to the idle screen (the user came back from the browser).
    void resume();

Q_SIGNALS:
    // A message of the session for the user (a text key).
    void notice(const QString &textKey);

private:
    std::shared_ptr<AuthRepository> m_repository;
    bool m_cancelled = false;
    bool m_toldDuringSignIn = false;
};
