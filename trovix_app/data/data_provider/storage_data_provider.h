#pragma once

#include "data/data_provider/partner_data_provider.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_log_column.h"
#include "data/model/measurement_series.h"
#include "data/model/token_data.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// The preference store itself cannot be read or written (the file cannot be opened, the disk
// is full, ...). Values that are merely unreadable never raise this: they are dropped.
class StorageException : public std::runtime_error
{
public:
    explicit StorageException(const std::string &message, QString reason = {})
        : std::runtime_error(message)
        , m_reason(std::move(reason))
    { }

    // The system's own words for a failed write ("Permission denied", "File too large"), when
    // there are any.
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// The working series as read from the store, and whether stored measurements were left out
// because they could not be read.
struct StoredMeasurementSeries
{
    std::optional<MeasurementSeries> series;
    bool incomplete = false;
    // Of a damaged store: how many measurements were kept, and where the damaged file was put
    // (empty when nothing was damaged).
    int keptMeasurements = 0;
    QString damagedFilePath;
};

// The user's local state between runs. Everything but the session tokens lives in the
// key-value preference store; the session tokens live in the protected credential store.
// A stored value that cannot be read is kept aside in a file of its own, removed and answered
// as absent; a working series of which only some measurements cannot be read keeps the others.
// Errors of the stores themselves reach the caller (StorageException, CredentialStoreException).
//
// As a PartnerDataProvider it is the local partner source used while nobody is signed in.
class StorageDataProvider : public PartnerDataProvider
{
public:
    // The working series, or none. Stored measurements that cannot be read are left out (the
    // stored value is kept aside first, and the readable rest replaces it); `incomplete` says so,
    // on the read that found them. None is left when no measurement can be read.
    virtual QCoro::Task<StoredMeasurementSeries> readMeasurementSeries() = 0;
    // The series of readMeasurementSeries().
    QCoro::Task<std::optional<MeasurementSeries>> getMeasurementSeries()
    {
        StoredMeasurementSeries stored = co_await readMeasurementSeries();
        co_return std::move(stored.series);
    }
    virtual QCoro::Task<> saveMeasurementSeries(MeasurementSeries series) = 0;
    virtual QCoro::Task<> clearMeasurementSeries() = 0;

    // The visible columns in the order saved; empty when nothing is stored.
    virtual QCoro::Task<QList<MeasurementColumn>> getMeasurementColumns() = 0;
    virtual QCoro::Task<> saveMeasurementColumns(QList<MeasurementColumn> columns) = 0;
    virtual QCoro::Task<> clearMeasurementColumns() = 0;
    virtual QCoro::Task<QList<MeasurementLogColumn>> getMeasurementLogColumns() = 0;
    virtual QCoro::Task<> saveMeasurementLogColumns(QList<MeasurementLogColumn> columns) = 0;
    virtual QCoro::Task<> clearMeasurementLogColumns() = 0;

    // The id of the user who signed in last.
    virtual QCoro::Task<std::optional<QString>> getPreviousUserId() = 0;
    virtual QCoro::Task<> savePreviousUserId(QString id) = 0;

    // Users who finished or skipped the introduction. saveOnboardedUserId appends the id
    // unless it is already listed (read, change, write: callers start one change at a time).
    virtual QCoro::Task<QList<QString>> getOnboardedUserIds() = 0;
    virtual QCoro::Task<> saveOnboardedUserId(QString id) = 0;
    // False until setAnonymousUserOnboarded() was called once.
    virtual QCoro::Task<bool> isAnonymousUserOnboarded() = 0;
    virtual QCoro::Task<> setAnonymousUserOnboarded() = 0;

    virtual QCoro::Task<std::optional<int>> getLastUsedBaudRate() = 0;
    virtual QCoro::Task<> saveLastUsedBaudRate(int rate) = 0;

    // The session tokens (protected credential store, entry "auth_token").
    virtual QCoro::Task<std::optional<TokenData>> getAuthToken() = 0;
    virtual QCoro::Task<> saveAuthToken(TokenData token) = 0;
    virtual QCoro::Task<> clearAuthToken() = 0;
    // Whether session tokens can be stored at all (a store that only reads, or none, cannot):
    // throws the store's CredentialStoreException when they cannot. Leaves the stored tokens
    // as they are.
    virtual QCoro::Task<> checkAuthTokenStore() = 0;

    // Removes the local partner list.
    virtual QCoro::Task<> clearPartners() = 0;

    // Blocks until every change made so far is on disk (called when the application quits).
    // Errors of that last write are only logged: nobody is left to tell.
    virtual void flush() { }
};
