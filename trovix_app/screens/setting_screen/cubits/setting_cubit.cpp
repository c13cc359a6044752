/*
 * Keeps SettingState in step with AuthRepository. The repository's user stream and its
 * browser-wait flag feed the state, and its notices are passed on through the cubit's own signal.
 * init, login, cancelSignIn, logout and deleteAccount drive the repository in turn. Each coroutine
 * copies the shared repository pointer and guards `this` with a QPointer, so a cubit destroyed
 * while a coroutine is suspended is never touched afterwards. onClose drops the user and wait
 * subscriptions.
 */
#include "screens/setting_screen/cubits/setting_cubit.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

SettingCubit::SettingCubit(QObject *parent)
    : SettingCubit(locator<AuthRepository>(), parent)
{ }

SettingCubit::SettingCubit(std::shared_ptr<AuthRepository> repository, QObject *parent)
    : Cubit(SettingState {}, parent)
    , m_repository(std::move(repository))
{
    // Queued, so each profile is handled after the emitting call returns; each one starts its own
    // detached onUser, which reads the onboarding flag before setting the state.
    m_subscription = connect(
        m_repository.get(), &AuthRepository::userStream, this,
        [this](std::optional<UserProfile> profile) {
            runDetached(onUser(std::move(profile)), QStringLiteral("settings user"));
        },
        Qt::QueuedConnection);
    m_waitSubscription
        = connect(m_repository.get(), &AuthRepository::browserWaitChanged, this, [this](bool waiting) {
              SettingState next = state();
              next.waitingForBrowser = waiting;
              emitState(next);
          });
    // This connection is not stored, so onClose leaves it in place; it lasts as long as both
    // objects do.
    connect(m_repository.get(), &AuthRepository::notice, this, [this](const QString &textKey) {
        // A sign-in that ends after the session told why needs no second message.
        m_toldDuringSignIn = m_toldDuringSignIn || state().signingIn;
        Q_EMIT notice(textKey);
    });
    SettingState first = state();
    // Read once at the start, so that a sign-in already waiting in the browser shows as soon as
    // the cubit exists.
    first.waitingForBrowser = m_repository->isWaitingForBrowser();
    emitState(first);
}

void SettingCubit::onClose()
{
    disconnect(m_subscription);
    disconnect(m_waitSubscription);
}

QCoro::Task<> SettingCubit::init()
{
    QPointer<SettingCubit> self(this);
    // The copy keeps the repository alive across the await even if the cubit is destroyed
    // meanwhile.
    const std::shared_ptr<AuthRepository> repository = m_repository;
    const bool onboarded = co_await repository->isUserOnboarded();
    // The profile of now: a sign-in may have published one while the store answered.
    std::optional<UserProfile> profile = repository->userProfile();
    if (self) {
        self->emitState(self->state().copyWith(onboarded, [&profile]() { return profile; }));
    }
}

QCoro::Task<> SettingCubit::onUser(std::optional<UserProfile> profile)
{
    QPointer<SettingCubit> self(this);
    const std::shared_ptr<AuthRepository> repository = m_repository;
    const bool onboarded = co_await repository->isUserOnboarded();
    if (self) {
        self->emitState(self->state().copyWith(onboarded, [&profile]() { return profile; }));
    }
}

QCoro::Task<> SettingCubit::login()
{
    // A second call while a sign-in from here runs only re-authenticates; it does not touch the
    // state or the flags.
    if (state().signingIn) {
        // The page of the waiting sign-in once more (the user may have closed it).
        const std::shared_ptr<AuthRepository> running = m_repository;
        try {
            co_await running->authenticate();
        } catch (const std::exception &e) {
            logError() << QStringLiteral("Failed to login, error: ") + QString::fromUtf8(e.what());
        }
        co_return;
    }
    // Resetting the flags for this run keeps a cancel or a notice from an earlier sign-in from
    // hiding this one's failure.
    m_cancelled = false;
    m_toldDuringSignIn = false;
    emitState(state().withSignIn(true, LoginFailure::none));
    QPointer<SettingCubit> self(this);
    const std::shared_ptr<AuthRepository> repository = m_repository;
    LoginFailure failure = LoginFailure::none;
    try {
        co_await repository->authenticate();
        // The failure counts as unexpected only when there is no profile and the user neither
        // cancelled nor got a notice during the sign-in.
        if (!repository->userProfile() && !(self && (self->m_cancelled || self->m_toldDuringSignIn))) {
            failure = LoginFailure::unexpected;
        }
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to login, error: ") + QString::fromUtf8(e.what());
        failure = loginFailureOf(e);
    }
    if (self) {
        // signingIn is always cleared; the failure is none after a success.
        self->emitState(self->state().withSignIn(false, failure));
    }
}

void SettingCubit::cancelSignIn()
{
    // A cancel is marked only while a sign-in from here is running, but the repository is told to
    // cancel either way.
    m_cancelled = state().signingIn;
    m_repository->cancelSignIn();
}

QCoro::Task<> SettingCubit::logout()
{
    const std::shared_ptr<AuthRepository> repository = m_repository;
    co_await repository->logout();
}

QCoro::Task<bool> SettingCubit::deleteAccount()
{
    const std::shared_ptr<AuthRepository> repository = m_repository;
    try {
        co_return co_await repository->deleteAccount();
    } catch (...) {
        logError() << "Failed to delete currently authenticated user, error: "
                + UncaughtError::describe(std::current_exception());
        co_return false;
    }
}
