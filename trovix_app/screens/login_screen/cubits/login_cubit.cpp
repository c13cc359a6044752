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
{ }

QCoro::Task<> LoginCubit::login()
{
    if (state().status == LoginStatus::loading) {
        co_return;
    }
    emitState(LoginState {LoginStatus::loading});
    QPointer<LoginCubit> self(this);
    const std::shared_ptr<AuthRepository> repository = m_repository;
    try {
        co_await repository->authenticate();
        if (!self) {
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

void LoginCubit::resume()
{
    emitState(LoginState {LoginStatus::initial});
}
