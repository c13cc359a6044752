#pragma once

#include "data/data_provider/impl/preference_file_reader.h"
#include "data/data_provider/storage_data_provider.h"
#include "services/credential_store.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <nlohmann/json.hpp>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// StorageDataProvider on one JSON file (the preference store, an object of key to value) and
// the protected credential store for the session tokens.
//
// The file is read once, on first use, on a thread of its own: the event loop goes on meanwhile,
// and every call waits for what it needs. A file in the store's own form gives its small values
// (everything but the series) first, so that they are answered while the series is still being
// read; calls about the series wait for the whole file. Changes made meanwhile are applied over
// what was read, in call order, and written once it is in. Reads are answered from memory.
// Every change is applied
// in memory at once and the whole file is then written by one writer thread through a
// QSaveFile, so a crash mid-write never leaves a half file behind and the event loop never
// waits for the disk or for serializing the series (the writer gets implicitly shared copies).
// Writes reach the file in call order; a change that is still queued when the next one comes
// is written together with it (each write holds everything), and its caller learns the outcome
// of that write. A failed write undoes its changes in memory and reaches every caller it
// served. flush() (at quit, and on destruction) waits until everything is written.
//
// The series is written as the file's last value, after the small values (the columns, the
// partners, the introduction's marks), so that a file cut short keeps them; files of earlier
// versions, with the series first, are read as well.
//
// A damaged file (cut short, overwritten in part, not JSON at all) is kept aside under a
// time-stamped name (nothing is destroyed) and read in one pass that picks up again after each
// damage, at the next whole measurement of the series or the next value under one of the
// store's keys. Every value and measurement it holds whole is kept as it stands there: it holds
// the user's latest changes. Each write first keeps the file it replaces beside the store
// ("preferences.json.previous", a hard link, or a copy where there are none); from it come
// only what the damage took: values that stood where the damaged file is damaged, and the
// measurements that stood in a damaged stretch of the list (told apart by what the device gave
// them). What the damaged file reads whole around a place it lacks was deleted, and stays so.
// A store file that cannot be opened at all (a folder in its place) is moved aside and the
// previous file read. What could be read is written back at once; the series' first read says
// when stored measurements may be missing, how many were kept and where the damaged file went.
// Values nested deeper than any record needs are refused while reading, like any other
// unreadable value. A single value that cannot be read is written to a file of its own next to
// the store (named by the store, with a time stamp and a counter) before it is removed; of a
// working series with unreadable measurements the readable ones replace it once the whole value
// is kept aside. A copy kept aside is tried before any write that replaces its value, also when
// the write that first carried it failed; one that cannot be written is logged and stops no
// write. Stored image paths are used only when they lie in the application's own image folder.
class SharedPreferencesStorageDataProvider : public StorageDataProvider
{
public:
    SharedPreferencesStorageDataProvider(std::shared_ptr<CredentialStore> credentialStore,
                                         QString filePath = defaultFilePath());
    ~SharedPreferencesStorageDataProvider() override;

    void flush() override;
    // Called on the writer thread before each file is written (tests hold the writer there).
    void setBeforeWriteHook(std::function<void()> hook);
    // Asked on the writer thread before the previous file is made a hard link; false makes the
    // link fail as on a file system without hard links (tests).
    void setHardLinkHook(std::function<bool()> hook) { m_linkHook = std::move(hook); }
    // Called on the loader thread once the small values of a file in the store's own form are
    // handed over, before the rest of the file is read (tests hold the loader there).
    void setBeforeFullLoadHook(std::function<void()> hook);

    // "preferences.json" in the application data folder.
    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    QCoro::Task<StoredMeasurementSeries> readMeasurementSeries() override;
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
    QCoro::Task<std::optional<QString>> getLostUploadRecord() override;
    QCoro::Task<> saveLostUploadRecord(QString record) override;

    QCoro::Task<std::optional<TokenData>> getAuthToken() override;
    QCoro::Task<> saveAuthToken(TokenData token) override;
    QCoro::Task<> clearAuthToken() override;
    QCoro::Task<> checkAuthTokenStore() override;

    QCoro::Task<> clearPartners() override;

    QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int page, int size) override;
    QCoro::Task<Partner> createPartner(PartnerCreateValues values) override;
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) override;
    QCoro::Task<> deletePartner(QString id) override;

public:
    using Json = nlohmann::ordered_json;

    // The working series' stored value, in whichever form is at hand: its JSON tree (read
    // from the file, until first read), its text (as written), or the series read from it.
    // A file in the written form is read directly: then `fromFile` holds the series until it
    // is first asked for, and `file` the file's bytes with the series' text at [begin, end).
    // Every part is immutable or implicitly shared, so a copy is cheap and can be handed to
    // the writer thread while the event loop goes on with its own.
    struct SeriesValue
    {
        std::shared_ptr<const Json> json;
        std::shared_ptr<const std::string> text;
        std::optional<MeasurementSeries> series;
        std::optional<MeasurementSeries> fromFile;
        QByteArray file;
        qsizetype begin = 0;
        qsizetype end = 0;
        // Tells one stored value from the next (a text made by the writer is kept for the
        // value it was made from only).
        quint64 generation = 0;
    };
    // Waited for by the caller of a change; completed on the event loop.
    struct WriteTicket;
    using Ticket = std::shared_ptr<WriteTicket>;

private:
    // A value that cannot be read, to be written to a file of its own before the store drops it.
    struct Aside
    {
        QString path;
        std::shared_ptr<const Json> json;
        std::shared_ptr<const std::string> text;
    };
    struct Job
    {
        quint64 seq = 0;
        std::string others;
        std::optional<SeriesValue> series;
        QList<Aside> asides;
    };
    struct Result
    {
        quint64 seq = 0;
        std::exception_ptr error;
        std::shared_ptr<const std::string> seriesText;
        quint64 seriesGeneration = 0;
    };
    struct InFlight
    {
        quint64 seq = 0;
        Json others;
        std::optional<SeriesValue> series;
        QList<Aside> asides;
        QList<Ticket> tickets;
    };

    // What a call waits for before it touches the store: the small values, or the whole file.
    enum class Need { values, everything };
    QCoro::Task<> ready(Need need);
    // Starts reading the file on the loader thread, unless that was done.
    void startLoading();
    // What the loader thread read (under m_mutex until taken).
    struct Loaded;
    void loaderLoop();
    // Take what the loader thread handed over (on the event loop).
    void takeLoadedValues();
    void takeLoaded();
    // Resumes, from the event loop (or at once), the calls whose wait is over.
    void resumeLoadWaiters();
    void resumeReadyWaiters();
    bool hasWhatIsNeeded(Need need) const;
    // The store's contents, once read.
    Json &store();
    // Reads the file (`bytes` when they were read already, none when it could not be opened).
    void load(const std::optional<QByteArray> &bytes);
    // Keeps a damaged file aside and takes what can still be read of it (and of the previous file).
    // `unopenable` (not null) says why the file could not be opened at all: then it is moved
    // aside as it is. False (nothing done) when the file turns out to be whole.
    bool recover(const QByteArray &bytes, const QString &unopenable);
    // Keeps the damaged file aside (a second name, a copy, or itself moved); its new name.
    QString setAsideDamaged(bool move);
    static bool looksWritten(const QByteArray &bytes);
    void takeIntact(PreferenceFile::Contents contents);
    // Takes the file's values; the working series goes to m_series.
    void takeValues(Json values);
    QString previousFilePath() const { return m_filePath + QStringLiteral(".previous"); }

    const Json *value(const char *key);
    Ticket setValue(const char *key, Json value);
    Ticket removeValue(const char *key);
    // Keeps a value that cannot be read aside, drops it and logs both.
    Ticket discard(const char *key, const QString &reason);
    QString keepAside(const char *key, std::shared_ptr<const Json> json,
                      std::shared_ptr<const std::string> text);
    Ticket changed(const char *key);
    static QCoro::Task<> wait(Ticket ticket);

    // Writer side.
    void dispatch();
    void drainResults();
    // Hands a series value that is no longer needed to the writer, which frees it: the last
    // copy of a large series takes milliseconds to free.
    void dispose(std::optional<SeriesValue> value);
    void writerLoop();
    static std::shared_ptr<const std::string> seriesTextOf(const SeriesValue &value);
    void writeJob(const Job &job, Result &result) const;

    template<typename E> QList<E> readEnumList(const char *key, Ticket &discarded);
    template<typename E> Ticket writeEnumList(const char *key, const QList<E> &values);
    std::optional<QList<QString>> readTextList(const char *key, Ticket &discarded);
    // The local partner list: none when nothing is stored; throws when it cannot be read.
    // Answered from m_partnerCache while the stored text is the one it was read from.
    std::optional<QList<Partner>> readPartners();
    // The same, with a list that is not kept read by a worker meanwhile (the event loop goes on).
    QCoro::Task<std::optional<QList<Partner>>> loadPartners();
    static QList<Partner> parsePartners(const std::string &text);
    Ticket writePartners(const QList<Partner> &partners);
    // Keeps an unreadable partner list aside before a change writes over it.
    void replaceUnreadablePartners(const QString &reason);

    // The partner list last read or written and the stored text it belongs to. Every change of
    // the stored value (a write, its undoing after a failed write, a recovery) changes the text,
    // so comparing the text tells when the list must be read again.
    struct PartnerCache
    {
        std::string text;
        QList<Partner> partners;
    };
    std::optional<PartnerCache> m_partnerCache;
    // The read of the stored partner list a worker is doing (the loader starts one with the
    // store's load): every caller that needs the same text waits for it, and they go on in call
    // order.
    struct ParsedPartners
    {
        QList<Partner> partners;
        std::exception_ptr error;
    };
    struct PartnerRead
    {
        std::shared_ptr<const std::string> text;
        QFuture<ParsedPartners> result;
    };
    std::optional<PartnerRead> m_partnerRead;
    // Starts reading the partner list among `values` on `worker`, a thread of its own (the
    // loader's, which joins it): none when no list text is stored.
    static std::optional<PartnerRead> startPartnerRead(const Json &values, std::thread &worker);
    // Takes a read the loader started: a list already read from the stored text is kept at once.
    void takePartnerRead(std::optional<PartnerRead> read);
    // Has a worker read the stored list, unless it is kept or being read already.
    void startReadingPartners();

    std::shared_ptr<CredentialStore> m_credentialStore;
    QString m_filePath;
    // Reads a file that starts with the working series in the written form; false (nothing
    // changed) for any other file.
    bool loadWrittenForm(const QByteArray &bytes);
    Ticket discardSeries(const QString &reason);
    // Keeps the stored series aside and stores `readable`, what could be read of it, instead.
    Ticket replaceSeriesWithReadable(MeasurementSeries readable, qsizetype unreadable, const QString &reason);
    SeriesValue newSeriesValue();

    // Reading the file: not begun, its small values in memory, all of it in memory.
    enum class LoadState { notStarted, loading, valuesIn, loaded };
    LoadState m_loadState = LoadState::notStarted;
    std::thread m_loader;
    std::unique_ptr<Loaded> m_loadedValues; // under m_mutex
    std::unique_ptr<Loaded> m_loadedAll; // under m_mutex
    std::condition_variable m_loadDone;
    struct LoadWaiter
    {
        Need need;
        std::coroutine_handle<> handle;
        std::exception_ptr *error;
    };
    std::vector<LoadWaiter> m_loadWaiters;
    // Keys changed (and whether the series was) before the whole file was in.
    std::vector<std::string> m_changedWhileLoading;
    // The working series as the loader thread decoded it from a JSON tree, for the first read.
    struct Decoded;
    std::shared_ptr<const Decoded> m_decoded;

    // What reads answer: every change asked for so far.
    std::optional<Json> m_store; // every value but the working series
    std::optional<SeriesValue> m_series;
    // What the file holds (as read, or as last written).
    Json m_committedStore;
    std::optional<SeriesValue> m_committedSeries;
    // Key ("measurement_series" for the series) to the number of its last change that is not
    // in the file yet.
    std::map<std::string, quint64> m_changedAt;
    quint64 m_seq = 0;
    quint64 m_generation = 0;
    QList<Aside> m_pendingAsides;
    QList<Ticket> m_pendingTickets;
    std::optional<InFlight> m_inFlight;
    // Stored measurements could not be read when the file was loaded (told by the first read).
    bool m_seriesLeftOut = false;
    // Where a damaged file was kept (told by the first read).
    QString m_damagedFilePath;
    // The generation of a series recovered from a damaged file while no read has given out
    // its measurements' ids (0 when there is none).
    quint64 m_unreadSeries = 0;
    int m_asideCounter = 0;
    // What was read of the file differs from the file: it is written back once loaded.
    bool m_rewriteAfterLoad = false;
    // The file on disk is whole (read whole, or written by this store): the next write keeps
    // it as the previous file.
    mutable std::atomic<bool> m_fileIsGood {false};

    // The writer thread and what it shares with the event loop (under m_mutex).
    std::unique_ptr<QObject> m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_job;
    std::deque<Result> m_results;
    std::vector<SeriesValue> m_trash;
    bool m_busy = false;
    bool m_stop = false;
    std::function<void()> m_beforeWrite;
    std::function<bool()> m_linkHook;
    std::function<void()> m_beforeFullLoad;
    std::thread m_writer;
};
