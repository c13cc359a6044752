/*
 * Runs one sign-in through the AuthRepository and turns its outcome into LoginState. The state is
 * loading while authenticate() runs, then success when a profile exists afterwards, error with a
 * failure kind taken from the thrown exception, or initial again when the user cancelled or the
 * session already told why. The constructor connects the repository's notice and
 * browserWaitChanged signals: notices are passed on and remembered if they come during loading,
 * and the browser-wait flag is kept only while loading. cancelSignIn marks the cancel before
 * asking the repository to stop, so the login() that is still running sees it when authenticate()
 * returns.
 */
#include "screens/login_screen/cubits/login_cubit.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QPointer>

LoginCubit::LoginCubit(QObject *parent)
    : LoginCubit(locator<AuthRepository>(), parent)
{ }

LoginCubit::LoginCubit(std::shared_ptr<AuthRepository> repository, QObject *parent)
    : Cubit<LoginState>(LoginState {}, parent)
    , m_repository(std::move(repository))
{
    connect(m_repository.get(), &AuthRepository::notice, this, [this](const QString &textKey) {
        // A sign-in that ends after the session told why needs no second message.
        m_toldDuringSignIn = m_toldDuringSignIn || state().status == LoginStatus::loading;
        Q_EMIT notice(textKey);
    });
    connect(m_repository.get(), &AuthRepository::browserWaitChanged, this, [this](bool waiting) {
        LoginState next = state();
        // A wait reported outside a sign-in is dropped, so the screen never shows the browser hint
        // while idle.
        next.waitingForBrowser = waiting && next.status == LoginStatus::loading;
        emitState(next);
    });
}

QCoro::Task<> LoginCubit::login()
{
    // A call while loading never starts a second sign-in. Only while the browser waits does it
    // call authenticate() again, and its outcome leaves the state to the first call.
    if (state().status == LoginStatus::loading) {
        if (state().waitingForBrowser) {
            // The page of the waiting sign-in once more (the user may have closed it).
            const std::shared_ptr<AuthRepository> running = m_repository;
            try {
                co_await running->authenticate();
            } catch (const std::exception &e) {
                logError() << QStringLiteral("Failed to login, error: ") + QString::fromUtf8(e.what());
            }
        }
        co_return;
    }
    // Both flags are reset before loading is emitted, so any notice or cancel from now on counts
    // for this sign-in only.
    m_cancelled = false;
    m_toldDuringSignIn = false;
    emitState(LoginState {LoginStatus::loading, LoginFailure::none, m_repository->isWaitingForBrowser()});
    QPointer<LoginCubit> self(this);
    // The shared_ptr copy keeps the repository alive if the cubit is deleted during the await.
    // `self` tells whether it was, so no member is touched afterwards.
    const std::shared_ptr<AuthRepository> repository = m_repository;
    try {
        co_await repository->authenticate();
        if (!self) {
            co_return;
        }
        // Example: the user cancels in the browser, so m_cancelled is true and no profile is
        // loaded; the state goes back to initial and no error message follows.
        if ((m_cancelled || m_toldDuringSignIn) && !repository->userProfile()) {
            m_cancelled = false;
            emitState(LoginState {LoginStatus::initial});
            co_return;
        }
        emitState(repository->userProfile() ? LoginState {LoginStatus::success}
                                            : LoginState {LoginStatus::error, LoginFailure::unexpected});
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to login, error: ") + QString::fromUtf8(e.what());
        if (self) {
            emitState(LoginState {LoginStatus::error, loginFailureOf(e)});
        }
    }
}

void LoginCubit::cancelSignIn()
{
    // Only a cancel during loading is remembered; a cancel in any other status clears the flag.
    m_cancelled = state().status == LoginStatus::loading;
    m_repository->cancelSignIn();
}

void LoginCubit::resume()
{
    emitState(LoginState {LoginStatus::initial});
}
