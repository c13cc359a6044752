#pragma once

#include "data/data_provider/storage_data_provider.h"
#include "services/credential_store.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// StorageDataProvider on one JSON file (the preference store, an object of key to value) and
// the protected credential store for the session tokens.
//
// The file is read once, on first use, and written whole after each change through a
// QSaveFile, so a crash mid-write never leaves a half file behind; writes happen in call order.
// A file that is not a JSON object is moved aside under a time-stamped name (nothing is
// destroyed) and the store starts empty. Stored image paths are used only when they lie in the
// application's own image folder.
class SharedPreferencesStorageDataProvider : public StorageDataProvider
{
public:
    SharedPreferencesStorageDataProvider(std::shared_ptr<CredentialStore> credentialStore,
                                         QString filePath = defaultFilePath());

    // "preferences.json" in the application data folder.
    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    QCoro::Task<std::optional<MeasurementSeries>> getMeasurementSeries() override;
    QCoro::Task<> saveMeasurementSeries(MeasurementSeries series) override;
    QCoro::Task<> clearMeasurementSeries() override;

    QCoro::Task<QList<MeasurementColumn>> getMeasurementColumns() override;
    QCoro::Task<> saveMeasurementColumns(QList<MeasurementColumn> columns) override;
    QCoro::Task<> clearMeasurementColumns() override;
    QCoro::Task<QList<MeasurementLogColumn>> getMeasurementLogColumns() override;
    QCoro::Task<> saveMeasurementLogColumns(QList<MeasurementLogColumn> columns) override;
    QCoro::Task<> clearMeasurementLogColumns() override;

    QCoro::Task<std::optional<QString>> getPreviousUserId() override;
    QCoro::Task<> savePreviousUserId(QString id) override;
    QCoro::Task<QList<QString>> getOnboardedUserIds() override;
    QCoro::Task<> saveOnboardedUserId(QString id) override;
    QCoro::Task<bool> isAnonymousUserOnboarded() override;
    QCoro::Task<> setAnonymousUserOnboarded() override;

    QCoro::Task<std::optional<int>> getLastUsedBaudRate() override;
    QCoro::Task<> saveLastUsedBaudRate(int rate) override;

    QCoro::Task<std::optional<TokenData>> getAuthToken() override;
    QCoro::Task<> saveAuthToken(TokenData token) override;
    QCoro::Task<> clearAuthToken() override;

    QCoro::Task<> clearPartners() override;

    QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int page, int size) override;
    QCoro::Task<Partner> createPartner(PartnerCreateValues values) override;
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) override;
    QCoro::Task<> deletePartner(QString id) override;

private:
    using Json = nlohmann::ordered_json;

    // The store's contents, read from the file on first use.
    Json &store();
    void load();
    void writeFile();

    const Json *value(const char *key);
    void setValue(const char *key, Json value);
    void removeValue(const char *key);
    // Drops a value that cannot be read and logs why.
    void discard(const char *key, const QString &reason);

    template<typename E> QList<E> readEnumList(const char *key);
    template<typename E> void writeEnumList(const char *key, const QList<E> &values);
    std::optional<QList<QString>> readTextList(const char *key);
    // The local partner list: none when nothing is stored; throws when it cannot be read.
    std::optional<QList<Partner>> readPartners();
    void writePartners(const QList<Partner> &partners);

    std::shared_ptr<CredentialStore> m_credentialStore;
    QString m_filePath;
    // The working series' stored value, in whichever form is at hand: its JSON tree (read
    // from the file, until first read), its text (as written), or the series read from it.
    // A file in the written form is read directly: then `fromFile` holds the series until it
    // is first asked for, and `file` the file's bytes with the series' text at [begin, end).
    struct SeriesValue
    {
        std::optional<Json> json;
        std::optional<std::string> text;
        std::optional<MeasurementSeries> series;
        std::optional<MeasurementSeries> fromFile;
        QByteArray file;
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    // Reads a file that starts with the working series in the written form; false (nothing
    // changed) for any other file.
    bool loadWrittenForm(const QByteArray &bytes);
    const std::string &seriesText();
    void discardSeries(const QString &reason);

    std::optional<Json> m_store; // every value but the working series
    std::optional<SeriesValue> m_series;
};
