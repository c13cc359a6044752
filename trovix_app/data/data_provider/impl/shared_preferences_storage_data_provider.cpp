#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"

#include "data/model/json_fields.h"
#include "data/model/local_json.h"
#include "exceptions/format_exception.h"
#include "exceptions/not_found_exception.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/write_failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <coroutine>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr const char *kMeasurementSeries = "measurement_series";
constexpr const char *kMeasurementColumns = "measurement_columns";
constexpr const char *kMeasurementLogColumns = "measurement_log_columns";
constexpr const char *kPartners = "partners";
constexpr const char *kAuthenticatedUserId = "authenticated_user_id";
constexpr const char *kOnboardedUserIds = "onboarded_user_ids";
constexpr const char *kAnonymousUserOnboarded = "anonymous_user_onboarded";
constexpr const char *kLastUsedBaudRate = "last_used_baud_rate";
const QString kAuthToken = QStringLiteral("auth_token");
// Written and removed again to see whether the credential store takes entries.
const QString kAuthTokenStoreCheck = QStringLiteral("auth_token_store_check");

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The measurements of a stored series (its JSON, or a text holding it) that can be read, each on
// its own, and how many cannot; none when the series itself has no readable shape.
struct ReadableMeasurements
{
    MeasurementSeries series;
    qsizetype unreadable = 0;
    QString firstError;
};

std::optional<ReadableMeasurements> readableMeasurements(const nlohmann::ordered_json &stored)
{
    using Json = nlohmann::ordered_json;
    Json inner;
    const Json *map = &stored;
    if (stored.is_string()) {
        inner = PreferenceFile::parseBounded(stored.get_ref<const std::string &>());
        map = &inner;
    }
    if (!map->is_object()) {
        return std::nullopt;
    }
    const auto list = map->find("measurements");
    if (list == map->end() || !list->is_array()) {
        return std::nullopt;
    }
    ReadableMeasurements result;
    try {
        result.series.id = JsonFields::optionalText(*map, "id");
        result.series.name = JsonFields::optionalText(*map, "name");
    } catch (const std::exception &) {
        return std::nullopt;
    }
    qsizetype position = 0;
    for (const Json &measurement : *list) {
        ++position;
        try {
            result.series.measurements.append(Measurement::fromMap(measurement));
        } catch (const std::exception &error) {
            if (result.unreadable++ == 0) {
                result.firstError
                    = QStringLiteral("measurement %1: ").arg(position) + QString::fromUtf8(error.what());
            }
        }
    }
    return result;
}

// A time stamp for the names of files kept aside.
QString stamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

// Replaces the file at `path` with `text` in one step. `beforeReplace` runs once every byte is
// in the new file, just before it takes the old one's place.
void writeWhole(const QString &path, const std::string &text, const std::function<void()> &beforeReplace = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString reason
        = WriteFailure::replaceFile(path, text.data(), static_cast<qint64>(text.size()), beforeReplace);
    if (!reason.isEmpty()) {
        throw StorageException("Cannot write preference file " + utf8(path) + ": " + utf8(reason), reason);
    }
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// The number of measurements a stored series value lists (its JSON, or a text holding it).
qsizetype measurementCount(const nlohmann::ordered_json &stored)
{
    using Json = nlohmann::ordered_json;
    const Json inner
        = stored.is_string() ? PreferenceFile::parseBounded(stored.get_ref<const std::string &>()) : Json();
    const Json &map = stored.is_string() ? inner : stored;
    if (!map.is_object()) {
        return 0;
    }
    const auto list = map.find("measurements");
    return list != map.end() && list->is_array() ? static_cast<qsizetype>(list->size()) : 0;
}

} // namespace

// What the caller of a change waits for: done once the write that carried the change ended.
struct SharedPreferencesStorageDataProvider::WriteTicket
{
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    // Nobody waits for this write: its failure is logged instead.
    bool logFailure = false;

    // Resumes the waiter from the event loop, never inside the provider's own code.
    void complete(std::exception_ptr outcome)
    {
        done = true;
        error = std::move(outcome);
        if (error && logFailure) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &failure) {
                logWarning() << "Error while writing back what could be read of the preference file, error: "
                        + QString::fromUtf8(failure.what());
            } catch (...) { }
        }
        if (waiter && QCoreApplication::instance()) {
            const std::coroutine_handle<> handle = std::exchange(waiter, {});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

SharedPreferencesStorageDataProvider::SharedPreferencesStorageDataProvider(
    std::shared_ptr<CredentialStore> credentialStore, QString filePath)
    : m_credentialStore(std::move(credentialStore))
    , m_filePath(std::move(filePath))
    , m_context(std::make_unique<QObject>())
{ }

SharedPreferencesStorageDataProvider::~SharedPreferencesStorageDataProvider()
{
    flush();
    if (m_writer.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }
}

QString SharedPreferencesStorageDataProvider::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/preferences.json");
}

void SharedPreferencesStorageDataProvider::setBeforeWriteHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeWrite = std::move(hook);
}

// --- The file ---------------------------------------------------------------------------------

SharedPreferencesStorageDataProvider::Json &SharedPreferencesStorageDataProvider::store()
{
    if (!m_store) {
        load();
        m_committedStore = *m_store;
        m_committedSeries = m_series;
        if (std::exchange(m_rewriteAfterLoad, false)) {
            // Nothing waits for this write and nothing is undone when it fails: memory keeps
            // what was read, and every later write carries it again.
            ++m_seq;
            auto ticket = std::make_shared<WriteTicket>();
            ticket->logFailure = true;
            m_pendingTickets.append(ticket);
            dispatch();
        }
    }
    return *m_store;
}

void SharedPreferencesStorageDataProvider::load()
{
    QFile file(m_filePath);
    if (!file.exists()) {
        m_store = Json::object();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw StorageException("Cannot open preference file " + utf8(m_filePath) + ": "
                               + utf8(file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (loadWrittenForm(bytes)) {
        m_fileIsGood = true;
        return;
    }

    PreferenceFile::Contents contents = PreferenceFile::read(bytes);
    if (contents.damaged || contents.repairedBytes > 0) {
        recover(bytes, std::move(contents));
        return;
    }
    m_fileIsGood = true;
    takeValues(std::move(contents.values));
    for (PreferenceFile::Refused &refused : contents.refused) {
        const QString path = keepAside(refused.key.c_str(), nullptr,
                                       std::make_shared<const std::string>(std::move(refused.text)));
        logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2, error: nested "
                                       "deeper than %3 levels")
                            .arg(fromUtf8(refused.key), path)
                            .arg(PreferenceFile::kMaxDepth);
        if (refused.key == kMeasurementSeries) {
            m_seriesLeftOut = true;
        }
        m_rewriteAfterLoad = true;
    }
}

void SharedPreferencesStorageDataProvider::takeValues(Json values)
{
    if (const auto it = values.find(kMeasurementSeries); it != values.end()) {
        m_series = newSeriesValue();
        m_series->json = std::make_shared<const Json>(std::move(*it));
        values.erase(kMeasurementSeries);
    }
    m_store = std::move(values);
}

void SharedPreferencesStorageDataProvider::recover(const QByteArray &bytes, PreferenceFile::Contents contents)
{
    // The damaged file is kept for inspection as it is (a second name for it, or a copy); it
    // stays in place until what could be read of it replaces it.
    const QString aside = m_filePath + QStringLiteral(".unreadable-") + stamp();
    std::error_code linkError;
    std::filesystem::create_hard_link(fsPath(m_filePath), fsPath(aside), linkError);
    if (linkError) {
        try {
            writeWhole(aside, bytes.toStdString());
        } catch (const std::exception &) {
            throw StorageException("Preference file " + utf8(m_filePath)
                                   + " cannot be read and cannot be kept aside");
        }
    }

    Json values = std::move(contents.values);
    const bool seriesWhole = values.contains(kMeasurementSeries);
    std::optional<Json> series;
    if (seriesWhole) {
        series = std::move(values[kMeasurementSeries]);
    } else if (contents.cutKey == kMeasurementSeries && contents.cutValue) {
        series = std::move(contents.cutValue);
    }
    const qsizetype keptHere = static_cast<qsizetype>(values.size()) - (seriesWhole ? 1 : 0);
    qsizetype takenFromPrevious = 0;
    bool seriesFromPrevious = false;
    // Only a file cut short lacks values it had: one that merely had bytes that are no UTF-8
    // is whole, and the previous file would bring back values removed since. Of the values the
    // damaged file lacks, only those the damage may have cut off come from the previous file:
    // the store writes its values in a lasting order (the series first, a new value last), so
    // one that stood before the last value still read was removed on purpose (the local work
    // of another user, say).
    if (contents.damaged && QFile::exists(previousFilePath())) {
        QFile previousFile(previousFilePath());
        if (previousFile.open(QIODevice::ReadOnly)) {
            PreferenceFile::Contents previous = PreferenceFile::read(previousFile.readAll());
            // The value the damage cut, or else the last one read whole.
            std::string lastRead = contents.cutKey;
            if (lastRead.empty() && !values.empty()) {
                lastRead = std::prev(values.end()).key();
            }
            bool mayBeCutOff = lastRead.empty();
            for (auto &[key, value] : previous.values.items()) {
                mayBeCutOff = mayBeCutOff || key == lastRead;
                if (mayBeCutOff && key != kMeasurementSeries && !values.contains(key)) {
                    values[key] = std::move(value);
                    ++takenFromPrevious;
                }
            }
            // The series is the first value: a file whose first value is another had none.
            const bool seriesMayBeCutOff
                = contents.firstKey.empty() || contents.firstKey == kMeasurementSeries;
            if (!seriesWhole && seriesMayBeCutOff) {
                std::optional<Json> older;
                if (const auto it = previous.values.find(kMeasurementSeries); it != previous.values.end()) {
                    older = std::move(*it);
                } else if (previous.cutKey == kMeasurementSeries && previous.cutValue) {
                    older = std::move(previous.cutValue);
                }
                if (older && (!series || measurementCount(*older) > measurementCount(*series))) {
                    series = std::move(older);
                    seriesFromPrevious = true;
                }
            }
        }
    }
    values.erase(kMeasurementSeries);
    takeValues(std::move(values));
    if (series) {
        m_series = newSeriesValue();
        m_series->json = std::make_shared<const Json>(std::move(*series));
    }
    // The store writes the series first: a file damaged before its first key, or in the
    // series, may have lost measurements.
    const bool seriesHit = contents.firstKey.empty() || contents.firstKey == kMeasurementSeries
        || contents.cutKey == kMeasurementSeries || m_series.has_value();
    m_seriesLeftOut = contents.damaged && !seriesWhole && seriesHit;
    for (const PreferenceFile::Refused &refused : contents.refused) {
        if (refused.key == kMeasurementSeries) {
            m_seriesLeftOut = true;
        }
    }
    m_rewriteAfterLoad = true;

    logWarning()
        << QStringLiteral("Preference file is damaged (at byte %1%2), kept it as %3; kept %4 "
                          "value(s)%5 that could still be read, %6 from the previous file; "
                          "the series: %7")
               .arg(contents.damageAt)
               .arg(contents.repairedBytes > 0
                        ? QStringLiteral(", %1 byte(s) no UTF-8").arg(contents.repairedBytes)
                        : QString())
               .arg(aside)
               .arg(keptHere)
               .arg(contents.refused.empty()
                        ? QString()
                        : QStringLiteral(" (%1 nested too deep left out)").arg(contents.refused.size()))
               .arg(takenFromPrevious)
               .arg(!m_series                ? QStringLiteral("none")
                        : seriesFromPrevious ? QStringLiteral("from the previous file")
                        : seriesWhole        ? QStringLiteral("whole")
                                             : QStringLiteral("its complete measurements"));
}

SharedPreferencesStorageDataProvider::SeriesValue SharedPreferencesStorageDataProvider::newSeriesValue()
{
    SeriesValue value;
    value.generation = ++m_generation;
    return value;
}

bool SharedPreferencesStorageDataProvider::loadWrittenForm(const QByteArray &bytes)
{
    static constexpr std::string_view prefix = R"({"measurement_series":)";
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    if (static_cast<std::size_t>(bytes.size()) <= prefix.size()
        || std::memcmp(begin, prefix.data(), prefix.size()) != 0) {
        return false;
    }
    const char *seriesBegin = begin + prefix.size();
    MeasurementSeries series;
    const char *seriesEnd = LocalJson::readSeries(seriesBegin, end, series);
    if (!seriesEnd || seriesEnd == end) {
        return false;
    }
    // The other values, as the object they would be without the series.
    std::string rest = "{";
    if (*seriesEnd == ',') {
        const char *next = seriesEnd + 1;
        while (next != end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')) {
            ++next;
        }
        if (next == end || *next == '}') {
            return false;
        }
        rest.append(seriesEnd + 1, end);
    } else if (*seriesEnd == '}') {
        rest.append(seriesEnd, end);
    } else {
        return false;
    }
    PreferenceFile::Contents others
        = PreferenceFile::read(QByteArray::fromRawData(rest.data(), qsizetype(rest.size())));
    if (others.damaged || others.repairedBytes > 0 || !others.refused.empty()
        || others.values.contains(kMeasurementSeries)) {
        return false;
    }
    m_store = std::move(others.values);
    m_series = newSeriesValue();
    m_series->fromFile = std::move(series);
    m_series->file = bytes;
    m_series->begin = seriesBegin - begin;
    m_series->end = seriesEnd - begin;
    return true;
}

// Runs on the writer thread: only reads the value, which nobody changes.
std::shared_ptr<const std::string>
SharedPreferencesStorageDataProvider::seriesTextOf(const SeriesValue &value)
{
    if (value.text) {
        return value.text;
    }
    if (value.json) {
        return std::make_shared<const std::string>(value.json->dump());
    }
    if (value.fromFile) {
        // Not read yet: written back as its JSON tree would be. That is the file's own text
        // when the file is exactly what writing the series gives.
        const char *begin = value.file.constData() + value.begin;
        const std::size_t size = static_cast<std::size_t>(value.end - value.begin);
        std::string written = LocalJson::write(*value.fromFile);
        if (written.size() == size && std::memcmp(written.data(), begin, size) == 0) {
            return std::make_shared<const std::string>(std::move(written));
        }
        return std::make_shared<const std::string>(Json::parse(begin, begin + size).dump());
    }
    return std::make_shared<const std::string>(LocalJson::write(*value.series));
}

// Runs on the writer thread.
void SharedPreferencesStorageDataProvider::writeJob(const Job &job, Result &result) const
{
    // Unreadable values first: the store drops them only once their copy exists.
    for (const Aside &aside : job.asides) {
        if (aside.text) {
            writeWhole(aside.path, *aside.text);
        } else if (aside.json) {
            writeWhole(aside.path, aside.json->dump());
        }
    }
    // The working series is by far the largest value: its text is made once per change and
    // spliced in, so writing another key does not serialize it again.
    std::string text = job.others;
    if (job.series) {
        result.seriesText = seriesTextOf(*job.series);
        result.seriesGeneration = job.series->generation;
        const std::string &series = *result.seriesText;
        std::string whole;
        whole.reserve(text.size() + series.size() + 32);
        whole += "{\"";
        whole += kMeasurementSeries;
        whole += "\":";
        whole += series;
        if (text.size() > 2) {
            whole += ',';
            whole.append(text, 1, std::string::npos);
        } else {
            whole += '}';
        }
        text = std::move(whole);
    }
    // The file about to be replaced is kept beside it, as a second name for the same file (a
    // hard link made fresh and renamed into place, so a crash leaves either the old or the new
    // previous file). A file that was found damaged is not kept: the previous one is better.
    const QString previous = previousFilePath();
    writeWhole(m_filePath, text, [this, &previous] {
        if (!m_fileIsGood) {
            return;
        }
        const std::filesystem::path fresh = fsPath(previous + QStringLiteral(".new"));
        std::error_code error;
        std::filesystem::remove(fresh, error);
        std::filesystem::create_hard_link(fsPath(m_filePath), fresh, error);
        if (!error) {
            std::filesystem::rename(fresh, fsPath(previous), error);
        }
        if (error) {
            std::filesystem::remove(fresh, error);
        }
    });
    m_fileIsGood = true;
}

void SharedPreferencesStorageDataProvider::writerLoop()
{
    for (;;) {
        Job job;
        std::function<void()> hook;
        std::vector<SeriesValue> trash;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_job || !m_trash.empty(); });
            trash.swap(m_trash);
            if (!m_job) {
                if (m_stop) {
                    return;
                }
                continue;
            }
            job = std::move(*m_job);
            m_job.reset();
            m_busy = true;
            hook = m_beforeWrite;
        }
        if (hook) {
            hook();
        }
        Result result;
        result.seq = job.seq;
        try {
            writeJob(job, result);
        } catch (...) {
            result.error = std::current_exception();
        }
        // The job's copies are released here, off the event loop.
        job = Job {};
        {
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
            m_busy = false;
        }
        m_idle.notify_all();
        QMetaObject::invokeMethod(
            m_context.get(), [this] { drainResults(); }, Qt::QueuedConnection);
    }
}

SharedPreferencesStorageDataProvider::Ticket SharedPreferencesStorageDataProvider::changed(const char *key)
{
    m_changedAt[key] = ++m_seq;
    auto ticket = std::make_shared<WriteTicket>();
    m_pendingTickets.append(ticket);
    if (!m_inFlight) {
        dispatch();
    }
    return ticket;
}

void SharedPreferencesStorageDataProvider::dispatch()
{
    if (m_pendingTickets.isEmpty()) {
        return;
    }
    // Everything asked for so far goes in one write; the copies are cheap (the series and its
    // text are shared, the other values are small).
    InFlight flight;
    flight.seq = m_seq;
    flight.others = *m_store;
    flight.series = m_series;
    flight.asides = m_pendingAsides;
    flight.tickets = std::move(m_pendingTickets);
    m_pendingTickets.clear();

    Job job;
    job.seq = m_seq;
    job.others = m_store->dump();
    job.series = m_series;
    job.asides = std::move(m_pendingAsides);
    m_pendingAsides.clear();
    m_inFlight = std::move(flight);

    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { writerLoop(); });
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
    }
    m_wake.notify_all();
}

void SharedPreferencesStorageDataProvider::drainResults()
{
    std::deque<Result> results;
    {
        std::lock_guard lock(m_mutex);
        results.swap(m_results);
    }
    QList<std::pair<Ticket, std::exception_ptr>> finished;
    for (Result &result : results) {
        if (!m_inFlight || m_inFlight->seq != result.seq) {
            continue;
        }
        InFlight flight = std::move(*m_inFlight);
        m_inFlight.reset();
        if (!result.error) {
            m_committedStore = std::move(flight.others);
            dispose(std::exchange(m_committedSeries, std::move(flight.series)));
            // Keep the text the writer made, so the next write does not make it again.
            if (result.seriesText) {
                if (m_committedSeries && m_committedSeries->generation == result.seriesGeneration) {
                    m_committedSeries->text = result.seriesText;
                }
                if (m_series && m_series->generation == result.seriesGeneration) {
                    m_series->text = result.seriesText;
                }
            }
            std::erase_if(m_changedAt, [&](const auto &entry) { return entry.second <= result.seq; });
        } else {
            // Undo the changes this write carried; later changes (still queued) stay. The
            // memory keeps answering what the file holds. Its copies kept aside go with the
            // next write.
            m_pendingAsides = flight.asides + m_pendingAsides;
            for (auto it = m_changedAt.begin(); it != m_changedAt.end();) {
                if (it->second > result.seq) {
                    ++it;
                    continue;
                }
                if (it->first == kMeasurementSeries) {
                    dispose(std::exchange(m_series, m_committedSeries));
                } else if (const auto old = m_committedStore.find(it->first); old != m_committedStore.end()) {
                    (*m_store)[it->first] = *old;
                } else {
                    m_store->erase(it->first);
                }
                it = m_changedAt.erase(it);
            }
        }
        for (const Ticket &ticket : std::as_const(flight.tickets)) {
            finished.append({ticket, result.error});
        }
    }
    dispatch();
    for (const auto &[ticket, error] : std::as_const(finished)) {
        ticket->complete(error);
    }
}

void SharedPreferencesStorageDataProvider::dispose(std::optional<SeriesValue> value)
{
    if (!value) {
        return;
    }
    if (!m_writer.joinable()) {
        return; // no writer (nothing was ever written): freed here
    }
    {
        std::lock_guard lock(m_mutex);
        m_trash.push_back(std::move(*value));
    }
    m_wake.notify_all();
}

void SharedPreferencesStorageDataProvider::flush()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return !m_job && !m_busy; });
        }
        drainResults();
        if (!m_inFlight) {
            return;
        }
        // drainResults() started what was still queued; wait for it as well.
    }
}

QCoro::Task<> SharedPreferencesStorageDataProvider::wait(Ticket ticket)
{
    if (!ticket) {
        co_return;
    }
    // A plain pointer: the parameter keeps the ticket alive, and a temporary with a
    // destructor inside co_await is best avoided with this compiler.
    struct Awaiter
    {
        WriteTicket *ticket;
        bool await_ready() const noexcept { return ticket->done; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { ticket->waiter = handle; }
        void await_resume() const noexcept { }
    };
    co_await Awaiter {ticket.get()};
    if (ticket->error) {
        std::rethrow_exception(ticket->error);
    }
}

const SharedPreferencesStorageDataProvider::Json *SharedPreferencesStorageDataProvider::value(const char *key)
{
    Json &map = store();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

SharedPreferencesStorageDataProvider::Ticket SharedPreferencesStorageDataProvider::setValue(const char *key,
                                                                                            Json value)
{
    store()[key] = std::move(value);
    return changed(key);
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::removeValue(const char *key)
{
    Json &map = store();
    if (!map.contains(key)) {
        return nullptr;
    }
    map.erase(key);
    return changed(key);
}

QString SharedPreferencesStorageDataProvider::keepAside(const char *key, std::shared_ptr<const Json> json,
                                                        std::shared_ptr<const std::string> text)
{
    const QString path
        = m_filePath + QLatin1Char('.') + QLatin1String(key) + QStringLiteral(".unreadable-") + stamp();
    m_pendingAsides.append({path, std::move(json), std::move(text)});
    return path;
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::discard(const char *key, const QString &reason)
{
    const Json *stored = value(key);
    if (!stored) {
        return nullptr;
    }
    const QString path = keepAside(key, std::make_shared<const Json>(*stored), nullptr);
    logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2, error: ")
                        .arg(QLatin1String(key), path)
            + reason;
    return removeValue(key);
}

// --- Working series and columns ---------------------------------------------------------------

QCoro::Task<StoredMeasurementSeries> SharedPreferencesStorageDataProvider::readMeasurementSeries()
{
    store();
    // Measurements lost with a damaged file are told once, by the first read.
    const bool lostAtLoad = std::exchange(m_seriesLeftOut, false);
    if (!m_series) {
        co_return StoredMeasurementSeries {std::nullopt, lostAtLoad, 0, {}};
    }
    SeriesValue &value = *m_series;
    if (value.series) {
        // Read before in this run: every read gives the measurements new ids.
        MeasurementSeries series = *value.series;
        for (Measurement &measurement : series.measurements) {
            measurement.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        co_return StoredMeasurementSeries {std::move(series), lostAtLoad, 0, {}};
    }

    MeasurementSeries series;
    Ticket discarded;
    // Set when only some measurements could be read: what is left out, and why.
    std::optional<std::pair<qsizetype, QString>> leftOut;
    if (value.fromFile) {
        series = std::move(*value.fromFile);
        value.fromFile.reset();
        value.file = QByteArray();
    } else {
        try {
            // The written form is read directly; anything else through the JSON tree, which
            // also names what is wrong.
            std::optional<MeasurementSeries> direct;
            if (!value.json) {
                direct = LocalJson::tryReadSeries(*value.text);
            }
            if (direct) {
                series = std::move(*direct);
            } else {
                if (!value.json) {
                    value.json = std::make_shared<const Json>(Json::parse(*value.text));
                }
                // The series is kept as JSON; a text holding that JSON is read as well.
                if (value.json->is_string()) {
                    const Json inner
                        = PreferenceFile::parseBounded(value.json->get_ref<const std::string &>());
                    if (inner.is_discarded()) {
                        throw FormatException(
                            QStringLiteral("the stored text is no JSON, or nested too deep"));
                    }
                    series = MeasurementSeries::fromMap(inner);
                } else {
                    series = MeasurementSeries::fromMap(*value.json);
                }
            }
        } catch (const std::exception &error) {
            std::optional<ReadableMeasurements> readable
                = value.json ? readableMeasurements(*value.json) : std::nullopt;
            if (readable && !readable->series.measurements.isEmpty()) {
                series = std::move(readable->series);
                leftOut.emplace(readable->unreadable, readable->firstError);
            } else {
                discarded = discardSeries(describe(error));
            }
        }
    }
    if (discarded) {
        co_await wait(discarded);
        co_return StoredMeasurementSeries {std::nullopt, true, 0, {}};
    }
    for (Measurement &measurement : series.measurements) {
        if (measurement.imagePath && !ImageFiles::isInApplicationImageFolder(*measurement.imagePath)) {
            logWarning() << "Ignored stored image path outside the application's image folder: "
                    + *measurement.imagePath;
            measurement.imagePath.reset();
        }
    }
    if (leftOut) {
        const Ticket replaced = replaceSeriesWithReadable(series, leftOut->first, leftOut->second);
        try {
            co_await wait(replaced);
        } catch (const std::exception &error) {
            // The readable measurements are shown all the same; the copy kept aside goes with
            // the next write, before anything replaces the stored value.
            logWarning() << "Error while storing the readable part of the stored measurement series, "
                            "error: "
                    + describe(error);
        }
        co_return StoredMeasurementSeries {std::move(series), true, 0, {}};
    }
    // Keep the series rather than its large JSON tree; its text is made again when needed.
    if (!value.text) {
        value.series = series;
    }
    value.json.reset();
    co_return StoredMeasurementSeries {std::move(series), lostAtLoad, 0, {}};
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::replaceSeriesWithReadable(MeasurementSeries readable,
                                                                qsizetype unreadable, const QString &reason)
{
    // Kept as it was stored, so that the measurements left out can still be mended by hand.
    const QString path = keepAside(kMeasurementSeries, m_series->json, m_series->text);
    logWarning() << QStringLiteral("Left out %1 unreadable stored measurement(s) of \"%2\", kept the "
                                   "stored value as %3, error: ")
                        .arg(unreadable)
                        .arg(QLatin1String(kMeasurementSeries), path)
            + reason;
    SeriesValue value = newSeriesValue();
    value.series = std::move(readable);
    dispose(std::exchange(m_series, std::move(value)));
    return changed(kMeasurementSeries);
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::discardSeries(const QString &reason)
{
    if (!reason.isEmpty()) {
        // Kept as it was stored, so nothing is lost with one unreadable measurement.
        const QString path = keepAside(kMeasurementSeries, m_series->json, m_series->text);
        logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2, error: ")
                            .arg(QLatin1String(kMeasurementSeries), path)
                + reason;
    }
    dispose(std::exchange(m_series, std::nullopt));
    return changed(kMeasurementSeries);
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveMeasurementSeries(MeasurementSeries series)
{
    store();
    m_seriesLeftOut = false;
    // An implicitly shared copy: the writer serializes it, the event loop does not wait.
    SeriesValue value = newSeriesValue();
    value.series = std::move(series);
    dispose(std::exchange(m_series, std::move(value)));
    co_await wait(changed(kMeasurementSeries));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementSeries()
{
    store();
    if (m_series) {
        co_await wait(discardSeries(QString()));
    }
}

template<typename E>
QList<E> SharedPreferencesStorageDataProvider::readEnumList(const char *key, Ticket &discarded)
{
    const auto names = readTextList(key, discarded);
    if (!names) {
        return {};
    }
    QList<E> values;
    values.reserve(names->size());
    for (const QString &name : *names) {
        const auto value = enumFromName<E>(name);
        if (!value) {
            discarded = discard(key, QStringLiteral("\"%1\" names no column").arg(name));
            return {};
        }
        values.append(*value);
    }
    return values;
}

template<typename E>
SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::writeEnumList(const char *key, const QList<E> &values)
{
    Json names = Json::array();
    for (E value : values) {
        names.push_back(utf8(enumName(value)));
    }
    return setValue(key, std::move(names));
}

std::optional<QList<QString>> SharedPreferencesStorageDataProvider::readTextList(const char *key,
                                                                                 Ticket &discarded)
{
    const Json *stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (!stored->is_array()) {
        discarded = discard(key, QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<QString> texts;
    texts.reserve(static_cast<qsizetype>(stored->size()));
    for (const Json &element : *stored) {
        if (!element.is_string()) {
            discarded = discard(key, QStringLiteral("an element is not a text"));
            return std::nullopt;
        }
        texts.append(fromUtf8(element.get_ref<const std::string &>()));
    }
    return texts;
}

QCoro::Task<QList<MeasurementColumn>> SharedPreferencesStorageDataProvider::getMeasurementColumns()
{
    Ticket discarded;
    QList<MeasurementColumn> columns = readEnumList<MeasurementColumn>(kMeasurementColumns, discarded);
    co_await wait(discarded);
    co_return columns;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveMeasurementColumns(QList<MeasurementColumn> columns)
{
    co_await wait(writeEnumList(kMeasurementColumns, columns));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementColumns()
{
    co_await wait(removeValue(kMeasurementColumns));
}

QCoro::Task<QList<MeasurementLogColumn>> SharedPreferencesStorageDataProvider::getMeasurementLogColumns()
{
    Ticket discarded;
    QList<MeasurementLogColumn> columns
        = readEnumList<MeasurementLogColumn>(kMeasurementLogColumns, discarded);
    co_await wait(discarded);
    co_return columns;
}

QCoro::Task<>
SharedPreferencesStorageDataProvider::saveMeasurementLogColumns(QList<MeasurementLogColumn> columns)
{
    co_await wait(writeEnumList(kMeasurementLogColumns, columns));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementLogColumns()
{
    co_await wait(removeValue(kMeasurementLogColumns));
}

// --- Users and onboarding ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SharedPreferencesStorageDataProvider::getPreviousUserId()
{
    const Json *stored = value(kAuthenticatedUserId);
    if (!stored) {
        co_return std::nullopt;
    }
    if (!stored->is_string()) {
        co_await wait(discard(kAuthenticatedUserId, QStringLiteral("not a text")));
        co_return std::nullopt;
    }
    co_return fromUtf8(stored->get_ref<const std::string &>());
}

QCoro::Task<> SharedPreferencesStorageDataProvider::savePreviousUserId(QString id)
{
    co_await wait(setValue(kAuthenticatedUserId, Json(utf8(id))));
}

QCoro::Task<QList<QString>> SharedPreferencesStorageDataProvider::getOnboardedUserIds()
{
    Ticket discarded;
    QList<QString> ids = readTextList(kOnboardedUserIds, discarded).value_or(QList<QString>());
    co_await wait(discarded);
    co_return ids;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveOnboardedUserId(QString id)
{
    Ticket discarded;
    QList<QString> ids = readTextList(kOnboardedUserIds, discarded).value_or(QList<QString>());
    if (!ids.contains(id)) {
        ids.append(id);
    }
    Json list = Json::array();
    for (const QString &each : ids) {
        list.push_back(utf8(each));
    }
    const Ticket written = setValue(kOnboardedUserIds, std::move(list));
    co_await wait(discarded);
    co_await wait(written);
}

QCoro::Task<bool> SharedPreferencesStorageDataProvider::isAnonymousUserOnboarded()
{
    const Json *stored = value(kAnonymousUserOnboarded);
    if (!stored) {
        co_return false;
    }
    if (!stored->is_boolean()) {
        co_await wait(discard(kAnonymousUserOnboarded, QStringLiteral("not a boolean")));
        co_return false;
    }
    co_return stored->get<bool>();
}

QCoro::Task<> SharedPreferencesStorageDataProvider::setAnonymousUserOnboarded()
{
    co_await wait(setValue(kAnonymousUserOnboarded, Json(true)));
}

// --- Serial settings --------------------------------------------------------------------------

QCoro::Task<std::optional<int>> SharedPreferencesStorageDataProvider::getLastUsedBaudRate()
{
    const Json *stored = value(kLastUsedBaudRate);
    if (!stored) {
        co_return std::nullopt;
    }
    if (!stored->is_number_integer() || *stored < 0 || *stored > std::numeric_limits<int>::max()) {
        co_await wait(discard(kLastUsedBaudRate, QStringLiteral("not an integer baud rate")));
        co_return std::nullopt;
    }
    co_return stored->get<int>();
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveLastUsedBaudRate(int rate)
{
    co_await wait(setValue(kLastUsedBaudRate, Json(rate)));
}

// --- Session tokens ---------------------------------------------------------------------------

QCoro::Task<std::optional<TokenData>> SharedPreferencesStorageDataProvider::getAuthToken()
{
    const std::shared_ptr<CredentialStore> credentials = m_credentialStore;
    const std::optional<QString> stored = co_await credentials->read(kAuthToken);
    if (!stored) {
        co_return std::nullopt;
    }
    try {
        co_return TokenData::fromJson(*stored);
    } catch (const std::exception &) {
        // The error text may quote the stored value: it is not logged.
    }
    logWarning() << "Removed unreadable stored session token";
    co_await credentials->remove(kAuthToken);
    co_return std::nullopt;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveAuthToken(TokenData token)
{
    const std::shared_ptr<CredentialStore> credentials = m_credentialStore;
    co_await credentials->write(kAuthToken, token.toJson());
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearAuthToken()
{
    const std::shared_ptr<CredentialStore> credentials = m_credentialStore;
    co_await credentials->remove(kAuthToken);
}

QCoro::Task<> SharedPreferencesStorageDataProvider::checkAuthTokenStore()
{
    // Reading proves little: a keyring without a usable collection reads "nothing stored" and
    // refuses every write.
    const std::shared_ptr<CredentialStore> credentials = m_credentialStore;
    co_await credentials->write(kAuthTokenStoreCheck, QStringLiteral("1"));
    co_await credentials->remove(kAuthTokenStoreCheck);
}

// --- Local partners ---------------------------------------------------------------------------

std::optional<QList<Partner>> SharedPreferencesStorageDataProvider::readPartners()
{
    const Json *stored = value(kPartners);
    if (!stored) {
        return std::nullopt;
    }
    if (!stored->is_string()) {
        throw FormatException(QStringLiteral("not a text"));
    }
    const Json list = PreferenceFile::parseBounded(stored->get_ref<const std::string &>());
    if (list.is_discarded() || !list.is_array()) {
        throw FormatException(QStringLiteral("no JSON array"));
    }
    QList<Partner> partners;
    for (const Json &element : list) {
        partners.append(Partner::fromMap(element));
    }
    return partners;
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::writePartners(const QList<Partner> &partners)
{
    Json list = Json::array();
    for (const Partner &partner : partners) {
        list.push_back(partner.toMap());
    }
    return setValue(kPartners, Json(list.dump()));
}

QCoro::Task<std::pair<QList<Partner>, PageInfo>> SharedPreferencesStorageDataProvider::getPartners(int, int)
{
    QList<Partner> partners;
    Ticket discarded;
    try {
        partners = readPartners().value_or(QList<Partner>());
    } catch (const std::exception &error) {
        discarded = discard(kPartners, describe(error));
    }
    co_await wait(discarded);
    co_return std::pair {partners, PageInfo {0, true}};
}

QCoro::Task<Partner> SharedPreferencesStorageDataProvider::createPartner(PartnerCreateValues values)
{
    Partner partner;
    partner.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    partner.number = values.number;
    partner.name = values.name;
    partner.type = values.type;
    partner.uId = values.uId;
    partner.street = values.street;
    partner.zip = values.zip;
    partner.city = values.city;
    partner.country = values.country;

    QList<Partner> partners;
    try {
        partners = readPartners().value_or(QList<Partner>());
    } catch (const std::exception &error) {
        replaceUnreadablePartners(describe(error));
    }
    partners.append(partner);
    co_await wait(writePartners(partners));
    co_return partner;
}

QCoro::Task<Partner> SharedPreferencesStorageDataProvider::updatePartner(PartnerUpdateValues values)
{
    Partner partner;
    partner.id = values.id;
    partner.number = values.number;
    partner.name = values.name;
    partner.type = values.type;
    partner.uId = values.uId;
    partner.street = values.street;
    partner.zip = values.zip;
    partner.city = values.city;
    partner.country = values.country;

    // Without a stored list, the list becomes this one partner; an unreadable list is replaced
    // by it (and kept aside). A readable list without this id answers "not found" and stores
    // nothing: answering the partner would report a change that was not made.
    std::optional<QList<Partner>> partners;
    bool unreadable = false;
    try {
        partners = readPartners();
    } catch (const std::exception &error) {
        replaceUnreadablePartners(describe(error));
        unreadable = true;
    }
    if (unreadable || !partners) {
        QList<Partner> onlyThis;
        onlyThis.append(partner);
        const Ticket written = writePartners(onlyThis);
        co_await wait(written);
        co_return partner;
    }
    const auto it = std::find_if(partners->begin(), partners->end(),
                                 [&](const Partner &each) { return each.id == partner.id; });
    if (it == partners->end()) {
        throw NotFoundException(QStringLiteral("Partner not found: ") + partner.id);
    }
    *it = partner;
    co_await wait(writePartners(*partners));
    co_return partner;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::deletePartner(QString id)
{
    std::optional<QList<Partner>> partners;
    Ticket discarded;
    try {
        partners = readPartners();
    } catch (const std::exception &error) {
        discarded = discard(kPartners, describe(error));
    }
    if (discarded) {
        co_await wait(discarded);
        co_return;
    }
    if (!partners) {
        co_return;
    }
    partners->removeIf([&](const Partner &each) { return each.id == id; });
    co_await wait(writePartners(*partners));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearPartners()
{
    co_await wait(removeValue(kPartners));
}

void SharedPreferencesStorageDataProvider::replaceUnreadablePartners(const QString &reason)
{
    const Json *stored = value(kPartners);
    if (!stored) {
        return;
    }
    const QString path = keepAside(kPartners, std::make_shared<const Json>(*stored), nullptr);
    logWarning()
        << QStringLiteral("Replaced unreadable stored partner list, kept it as %1, error: ").arg(path)
            + reason;
}
