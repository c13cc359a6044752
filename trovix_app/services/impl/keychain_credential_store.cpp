/*
 * Reads, writes and deletes secrets in the platform keychain through qtkeychain jobs, one job per
 * call. Each method builds its job with makeJob, awaits runJob, then sorts the job's error. A
 * missing entry means no value on read and counts as success on remove. A user's refusal throws
 * CredentialStoreDismissedException, and any other error throws CredentialStoreException.
 */
#include "services/impl/keychain_credential_store.h"

#include <QCoroSignal>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct DeleteLater
{
    // deleteLater defers destruction to the event loop, so a job is not deleted from inside code
    // it is still running.
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    // Without this the job deletes itself after finishing, which would leave the unique_ptr
    // pointing at a freed object; the pointer is the sole owner instead.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job and waits for its end. The start is posted so that the wait is in place before
// the job can finish.
QCoro::Task<> runJob(QKeychain::Job *job)
{
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Builds a message such as `Credential store could not read "token": <error text> (code N)`.
[[noreturn]] void fail(const char *operation, const QString &key, const QKeychain::Job &job)
{
    const std::string text = std::string("Credential store could not ") + operation + " \"" + key.toStdString()
                             + "\": " + job.errorString().toStdString() + " (code "
                             + std::to_string(static_cast<int>(job.error())) + ")";
    if (job.error() == QKeychain::AccessDeniedByUser) {
        throw CredentialStoreDismissedException(text);
    }
    throw CredentialStoreException(text);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : m_service(std::move(service))
{ }

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await runJob(job.get());
    // An absent entry means nothing is stored yet, which is not a failure.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail("read", key, *job);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) {
        fail("write", key, *job);
    }
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await runJob(job.get());
    // Removing a key that is not there succeeds, so remove can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail("remove", key, *job);
    }
}
