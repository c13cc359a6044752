#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"

#include "data/model/json_fields.h"
#include "data/model/local_json.h"
#include "exceptions/format_exception.h"
#include "exceptions/not_found_exception.h"
#include "util/heap_settings.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/worker_task.h"
#include "util/write_failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroSignal>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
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
constexpr const char *kLostUploadAttempts = "lost_upload_attempts";
const QString kAuthToken = QStringLiteral("auth_token");
// Written and removed again to see whether the credential store takes entries.
const QString kAuthTokenStoreCheck = QStringLiteral("auth_token_store_check");

// The store was destroyed while a worker read its partners: nothing of it may be touched.
class StoreClosedException : public std::runtime_error
{
public:
    StoreClosedException()
        : std::runtime_error("The store was closed while its partners were read")
    { }
};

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

// Drops the image paths of `series` that lie outside the application's own image folder, and
// logs each. The list is copied only when one must go: it is usually shared with the stored
// value, and a copy of a large series takes milliseconds on the event loop.
void dropForeignImagePaths(MeasurementSeries &series)
{
    const QList<Measurement> &measurements = std::as_const(series.measurements);
    for (qsizetype i = 0; i < measurements.size(); ++i) {
        const std::optional<QString> &path = measurements[i].imagePath;
        if (path && !ImageFiles::isInApplicationImageFolder(*path)) {
            logWarning() << "Ignored stored image path outside the application's image folder: " + *path;
            series.measurements[i].imagePath.reset();
        }
    }
}

// Frees the file's bytes as read (megabytes, from the loader thread's arena) on a worker, which
// then gives the memory that is free back to the system: nothing else would trim that arena
// once the loader is done, and trimming takes milliseconds.
void releaseFileBytes(QByteArray bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    worker::pool()->start([bytes = std::move(bytes)]() mutable {
        bytes = QByteArray();
        HeapSettings::releaseFreedMemory();
    });
}

// Reads the rest of an open file in pieces of a megabyte. A single read of a large file into
// fresh memory stays in the kernel for hundreds of milliseconds, and on a shared core no other
// thread of the application runs meanwhile: the window's first paint waited for it. Like
// readAll(), it yields what could be read when reading fails.
QByteArray readInPieces(QFile &file)
{
    constexpr qint64 piece = qint64(1) << 20;
    QByteArray bytes;
    const qint64 expected = file.size() - file.pos();
    if (expected > 0) {
        // Room for the last, empty read too, so that the bytes are never moved.
        bytes.reserve(expected + piece);
    }
    qsizetype length = 0;
    for (;;) {
        bytes.resize(length + piece);
        const qint64 read = file.read(bytes.data() + length, piece);
        if (read <= 0) {
            break;
        }
        length += qsizetype(read);
    }
    bytes.resize(length);
    return bytes;
}

// A time stamp for the names of files kept aside.
QString stamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

// Replaces the file at `path` with `parts`, one after the other, in one step (the parts are
// never joined in memory: the series' text alone takes megabytes). `beforeReplace` runs once
// every byte is in the new file, just before it takes the old one's place.
void writeWhole(const QString &path, std::initializer_list<std::string_view> parts,
                const std::function<void()> &beforeReplace = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    errno = 0;
    QString reason;
    if (!file.open(QIODevice::WriteOnly)) {
        reason = WriteFailure::text(file, errno);
    } else {
        for (const std::string_view part : parts) {
            reason = WriteFailure::writeAll(file, part.data(), static_cast<qint64>(part.size()));
            if (!reason.isEmpty()) {
                file.cancelWriting();
                break;
            }
        }
        if (reason.isEmpty()) {
            if (beforeReplace) {
                beforeReplace();
            }
            reason = WriteFailure::commit(file);
        }
    }
    if (!reason.isEmpty()) {
        throw StorageException("Cannot write preference file " + utf8(path) + ": " + utf8(reason), reason);
    }
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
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

// The working series decoded from its JSON tree or text: the series, or what could be read of it
// and what was left out, or why nothing could.
struct SharedPreferencesStorageDataProvider::Decoded
{
    quint64 generation = 0;
    std::optional<MeasurementSeries> series;
    std::optional<std::pair<qsizetype, QString>> leftOut;
    std::optional<QString> error;
    // The tree, where it was parsed from the stored text.
    std::shared_ptr<const Json> json;
};

// What the loader thread read: the small values alone (a file in the store's own form, before
// its series is read), or the whole file as load() took it.
struct SharedPreferencesStorageDataProvider::Loaded
{
    std::exception_ptr error;
    std::optional<Json> store;
    std::optional<SeriesValue> series;
    std::shared_ptr<const Decoded> decoded;
    QList<Aside> asides;
    bool seriesLeftOut = false;
    QString damagedFilePath;
    bool rewriteAfterLoad = false;
    bool fileIsGood = false;
    int asideCounter = 0;
    quint64 generation = 0;
    // The stored partner list of a file in the store's own form, read beside the series (with
    // the small values; done once the whole file is handed over).
    std::optional<PartnerRead> partners;
    quint64 unreadSeries = 0;
};

namespace {

// Decodes a stored series value from its tree or text (any thread: it only reads the value).
template<typename Value, typename Result> Result decodeSeriesValue(const Value &value)
{
    using Json = nlohmann::ordered_json;
    Result decoded;
    decoded.generation = value.generation;
    decoded.json = value.json;
    try {
        // The written form is read directly; anything else through the JSON tree, which also
        // names what is wrong.
        std::optional<MeasurementSeries> direct;
        if (!decoded.json) {
            direct = LocalJson::tryReadSeries(*value.text);
        }
        if (direct) {
            decoded.series = std::move(*direct);
        } else {
            if (!decoded.json) {
                decoded.json = std::make_shared<const Json>(Json::parse(*value.text));
            }
            // The series is kept as JSON; a text holding that JSON is read as well.
            if (decoded.json->is_string()) {
                const Json inner
                    = PreferenceFile::parseBounded(decoded.json->template get_ref<const std::string &>());
                if (inner.is_discarded()) {
                    throw FormatException(QStringLiteral("the stored text is no JSON, or nested too deep"));
                }
                decoded.series = MeasurementSeries::fromMap(inner);
            } else {
                decoded.series = MeasurementSeries::fromMap(*decoded.json);
            }
        }
    } catch (const std::exception &error) {
        decoded.series.reset();
        std::optional<ReadableMeasurements> readable
            = decoded.json ? readableMeasurements(*decoded.json) : std::nullopt;
        if (readable && !readable->series.measurements.isEmpty()) {
            decoded.series = std::move(readable->series);
            decoded.leftOut.emplace(readable->unreadable, readable->firstError);
        } else {
            decoded.error = describe(error);
        }
    }
    return decoded;
}

// The small values of a file in the store's own form ({...,"measurement_series":{"id":...}}),
// found without reading the series: none when the file has another form, or when they are not
// plainly whole. The series must close the file's object; this is checked by its brackets and
// quotes alone (its contents are read afterwards).
std::optional<nlohmann::ordered_json> ownFormValues(const QByteArray &bytes)
{
    static constexpr std::string_view last = R"(,"measurement_series":{"id":)";
    const std::string_view whole(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (whole.size() < 2 || whole.front() != '{' || whole.back() != '}') {
        return std::nullopt;
    }
    const std::size_t at = whole.find(last);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Where the series' object ends: its brackets outside texts, texts with their escapes.
    std::size_t depth = 0;
    bool inText = false;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = at + last.size() - std::string_view(R"({"id":)").size(); i < whole.size(); ++i) {
        const char c = whole[i];
        if (inText) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return std::nullopt;
            }
            if (--depth == 0) {
                close = i;
                break;
            }
        }
    }
    if (close == std::string_view::npos || close + 2 != whole.size()) {
        return std::nullopt;
    }
    std::string rest = "{";
    rest.append(whole.data() + 1, at - 1);
    rest += '}';
    PreferenceFile::Contents others
        = PreferenceFile::read(QByteArray::fromRawData(rest.data(), qsizetype(rest.size())));
    if (others.damaged || others.repairedBytes > 0 || !others.refused.empty()
        || others.values.contains(kMeasurementSeries)) {
        return std::nullopt;
    }
    return std::move(others.values);
}

} // namespace

SharedPreferencesStorageDataProvider::SharedPreferencesStorageDataProvider(
    std::shared_ptr<CredentialStore> credentialStore, QString filePath)
    : m_credentialStore(std::move(credentialStore))
    , m_filePath(std::move(filePath))
    , m_context(std::make_unique<QObject>())
{ }

SharedPreferencesStorageDataProvider::~SharedPreferencesStorageDataProvider()
{
    flush();
    if (m_loader.joinable()) {
        m_loader.join();
    }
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

void SharedPreferencesStorageDataProvider::setBeforeFullLoadHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeFullLoad = std::move(hook);
}

// --- The file ---------------------------------------------------------------------------------

SharedPreferencesStorageDataProvider::Json &SharedPreferencesStorageDataProvider::store()
{
    // Every call waits (ready()) until the values are in before it gets here.
    Q_ASSERT(m_store);
    return *m_store;
}

bool SharedPreferencesStorageDataProvider::hasWhatIsNeeded(Need need) const
{
    return m_loadState == LoadState::loaded || (need == Need::values && m_loadState == LoadState::valuesIn);
}

QCoro::Task<> SharedPreferencesStorageDataProvider::ready(Need need)
{
    if (hasWhatIsNeeded(need)) {
        // Calls go on in the order they came: one that comes while earlier ones are about to
        // be resumed waits behind them.
        const bool earlierAboutToResume
            = std::any_of(m_loadWaiters.begin(), m_loadWaiters.end(), [this](const LoadWaiter &waiter) {
                  return *waiter.error || hasWhatIsNeeded(waiter.need);
              });
        if (!earlierAboutToResume) {
            co_return;
        }
    } else {
        startLoading();
    }
    // Plain pointers only: a temporary with a destructor inside co_await is best avoided with
    // this compiler. The error lives in this frame, which waits until the waiter is resumed.
    std::exception_ptr error;
    struct Awaiter
    {
        SharedPreferencesStorageDataProvider *self;
        Need need;
        std::exception_ptr *error;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            self->m_loadWaiters.push_back({need, handle, error});
        }
        void await_resume() const noexcept { }
    };
    co_await Awaiter {this, need, &error};
    if (error) {
        std::rethrow_exception(error);
    }
}

void SharedPreferencesStorageDataProvider::startLoading()
{
    if (m_loadState != LoadState::notStarted) {
        return;
    }
    if (m_loader.joinable()) {
        m_loader.join(); // an earlier attempt that failed
    }
    m_loadState = LoadState::loading;
    m_loader = std::thread([this] { loaderLoop(); });
}

// Runs on the loader thread. It touches no member but the hand-over ones (under m_mutex): the
// file is read by a store of its own, whose results are then moved over on the event loop.
void SharedPreferencesStorageDataProvider::loaderLoop()
{
    const QString path = m_filePath;
    std::optional<QByteArray> bytes;
    {
        const QFileInfo info(path);
        QFile file(path);
        if (info.exists() && !info.isDir() && file.open(QIODevice::ReadOnly)) {
            bytes = readInPieces(file);
        }
    }
    // A long partner list takes tens of milliseconds to read: it is read on a thread of its own
    // beside the series, so that the partner tab finds it read, also when it is opened while the
    // series is still being read. It is joined before the whole file is handed over.
    std::thread partnerReader;
    if (bytes) {
        if (std::optional<Json> values = ownFormValues(*bytes)) {
            auto head = std::make_unique<Loaded>();
            head->store = std::move(values);
            head->partners = startPartnerRead(*head->store, partnerReader);
            {
                std::lock_guard lock(m_mutex);
                m_loadedValues = std::move(head);
            }
            QMetaObject::invokeMethod(
                m_context.get(), [this] { takeLoadedValues(); }, Qt::QueuedConnection);
        }
    }
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_beforeFullLoad;
    }
    if (hook) {
        hook();
    }
    auto all = std::make_unique<Loaded>();
    try {
        SharedPreferencesStorageDataProvider reader(nullptr, path);
        reader.load(bytes);
        bytes.reset();
        all->store = std::move(reader.m_store);
        all->series = std::move(reader.m_series);
        if (all->series && !all->series->fromFile && !all->series->series) {
            all->decoded
                = std::make_shared<const Decoded>(decodeSeriesValue<SeriesValue, Decoded>(*all->series));
        }
        all->asides = std::move(reader.m_pendingAsides);
        all->seriesLeftOut = reader.m_seriesLeftOut;
        all->damagedFilePath = reader.m_damagedFilePath;
        all->rewriteAfterLoad = reader.m_rewriteAfterLoad;
        all->fileIsGood = reader.m_fileIsGood;
        all->asideCounter = reader.m_asideCounter;
        all->generation = reader.m_generation;
        all->unreadSeries = reader.m_unreadSeries;
    } catch (...) {
        all->error = std::current_exception();
    }
    bytes.reset();
    if (partnerReader.joinable()) {
        partnerReader.join();
    }
    {
        std::lock_guard lock(m_mutex);
        m_loadedAll = std::move(all);
    }
    m_loadDone.notify_all();
    QMetaObject::invokeMethod(
        m_context.get(), [this] { takeLoaded(); }, Qt::QueuedConnection);
    // Reading a large or damaged file leaves much freed memory behind in this thread's arena:
    // it goes back to the system once the file is handed over (the thread is joined later).
    HeapSettings::releaseFreedMemory();
}

void SharedPreferencesStorageDataProvider::takeLoadedValues()
{
    std::unique_ptr<Loaded> head;
    {
        std::lock_guard lock(m_mutex);
        head = std::move(m_loadedValues);
    }
    if (!head || m_loadState != LoadState::loading) {
        return;
    }
    m_store = std::move(head->store);
    m_loadState = LoadState::valuesIn;
    takePartnerRead(std::move(head->partners));
    resumeLoadWaiters();
}

void SharedPreferencesStorageDataProvider::takeLoaded()
{
    std::unique_ptr<Loaded> all;
    std::unique_ptr<Loaded> head; // the small values, when they were not taken before
    {
        std::lock_guard lock(m_mutex);
        all = std::move(m_loadedAll);
        head = std::move(m_loadedValues);
    }
    if (!all || m_loadState == LoadState::loaded) {
        return;
    }
    if (all->error) {
        // Nothing is in memory: the next call reads the file again. Changes made on the small
        // values meanwhile are not stored, and their callers learn why.
        m_loadState = LoadState::notStarted;
        m_store.reset();
        m_changedAt.clear();
        m_changedWhileLoading.clear();
        m_pendingAsides.clear();
        const QList<Ticket> tickets = std::exchange(m_pendingTickets, {});
        for (LoadWaiter &waiter : m_loadWaiters) {
            *waiter.error = all->error;
        }
        for (const Ticket &ticket : tickets) {
            ticket->complete(all->error);
        }
        resumeLoadWaiters();
        return;
    }
    Json values = std::move(*all->store);
    m_committedStore = values;
    // Changes made while the series was read hold the later word.
    if (m_store) {
        for (const std::string &key : m_changedWhileLoading) {
            if (const auto it = m_store->find(key); it != m_store->end()) {
                values[key] = *it;
            } else {
                values.erase(key);
            }
        }
    }
    m_changedWhileLoading.clear();
    m_store = std::move(values);
    m_series = std::move(all->series);
    m_committedSeries = m_series;
    m_decoded = std::move(all->decoded);
    m_pendingAsides = all->asides + m_pendingAsides;
    m_seriesLeftOut = all->seriesLeftOut;
    m_damagedFilePath = all->damagedFilePath;
    m_fileIsGood = all->fileIsGood;
    m_asideCounter = std::max(m_asideCounter, all->asideCounter);
    m_generation = std::max(m_generation, all->generation);
    m_unreadSeries = all->unreadSeries;
    m_loadState = LoadState::loaded;
    takePartnerRead(head ? std::move(head->partners) : std::nullopt);
    head.reset();
    // A file in another form has its partner list read now, by a worker.
    startReadingPartners();
    if (all->rewriteAfterLoad) {
        // Nothing waits for this write and nothing is undone when it fails: memory keeps
        // what was read, and every later write carries it again.
        ++m_seq;
        auto ticket = std::make_shared<WriteTicket>();
        ticket->logFailure = true;
        m_pendingTickets.append(ticket);
    }
    all.reset();
    resumeLoadWaiters();
    // Everything changed while the file was read goes with the first write, once the calls
    // that waited have taken what they waited for (their changes go with it too).
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            if (!m_inFlight) {
                dispatch();
            }
        },
        Qt::QueuedConnection);
}

void SharedPreferencesStorageDataProvider::resumeLoadWaiters()
{
    // Resumed one by one from the event loop, in the order they came; a waiter resumed here may
    // start new calls, which then queue behind the others.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { resumeReadyWaiters(); }, Qt::QueuedConnection);
}

void SharedPreferencesStorageDataProvider::resumeReadyWaiters()
{
    // A resumed call may end the last use of the store, which then goes at once.
    const QPointer<QObject> alive(m_context.get());
    for (;;) {
        const auto next
            = std::find_if(m_loadWaiters.begin(), m_loadWaiters.end(), [this](const LoadWaiter &waiter) {
                  return *waiter.error || hasWhatIsNeeded(waiter.need);
              });
        if (next == m_loadWaiters.end()) {
            return;
        }
        // Waiters for the values may pass one that waits for everything.
        const std::coroutine_handle<> handle = next->handle;
        m_loadWaiters.erase(next);
        handle.resume();
        if (!alive) {
            return;
        }
    }
}

void SharedPreferencesStorageDataProvider::load(const std::optional<QByteArray> &read)
{
    QByteArray bytes;
    if (read) {
        bytes = *read;
    } else {
        const QFileInfo info(m_filePath);
        if (!info.exists() && !info.isSymLink()) {
            m_store = Json::object();
            return;
        }
        QFile file(m_filePath);
        if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
            // Something the store cannot read stands in its place (a folder, a link that leads
            // nowhere, a file it may not open): it is moved aside as it is, and the previous
            // file is read instead.
            const QString reason = info.isDir() ? QStringLiteral("it is a folder") : file.errorString();
            recover(QByteArray(), reason);
            return;
        }
        bytes = readInPieces(file);
        file.close();
    }
    if (loadWrittenForm(bytes)) {
        m_fileIsGood = true;
        return;
    }
    // A file in the store's own form that its strict reader refused is most likely damaged:
    // it is not built as one tree (which takes many times the memory of the series) before
    // it is recovered.
    if (!looksWritten(bytes)) {
        PreferenceFile::Contents contents = PreferenceFile::read(bytes);
        if (!contents.damaged && contents.repairedBytes == 0) {
            takeIntact(std::move(contents));
            return;
        }
    }
    if (!recover(bytes, QString())) {
        // Whole after all, in a form of its own (white space, another key order, ...).
        takeIntact(PreferenceFile::read(bytes));
    }
}

bool SharedPreferencesStorageDataProvider::looksWritten(const QByteArray &bytes)
{
    return bytes.startsWith(R"({"measurement_series":{"id":)")
        || bytes.contains(R"(,"measurement_series":{"id":)");
}

void SharedPreferencesStorageDataProvider::takeIntact(PreferenceFile::Contents contents)
{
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

namespace {

// Whether a value that `previous` lists but the damaged file lacks may have been taken by the
// damage: whether damage lay anywhere between the keys around it that the damaged file still
// has. A value that stood between two keys the damaged file holds with no damage between them
// was removed on purpose.
bool mayBeCutOff(const std::string &key, const PreferenceFile::Salvage &damaged,
                 const std::vector<std::string> &previousKeys)
{
    const auto indexIn = [](const std::vector<std::string> &keys, const std::string &wanted) {
        const auto it = std::find(keys.begin(), keys.end(), wanted);
        return it == keys.end() ? qsizetype(-1) : qsizetype(it - keys.begin());
    };
    const qsizetype at = indexIn(previousKeys, key);
    const qsizetype count = static_cast<qsizetype>(damaged.keys.size());
    qsizetype before = -1;
    for (qsizetype i = at - 1; i >= 0; --i) {
        if (const qsizetype found = indexIn(damaged.keys, previousKeys[std::size_t(i)]); found >= 0) {
            before = found;
            break;
        }
    }
    qsizetype after = count;
    for (qsizetype i = at + 1; at >= 0 && i < qsizetype(previousKeys.size()); ++i) {
        if (const qsizetype found = indexIn(damaged.keys, previousKeys[std::size_t(i)]); found >= 0) {
            after = found;
            break;
        }
    }
    const qsizetype low = std::min(before, after);
    const qsizetype high = std::max(before, after);
    for (qsizetype i = low + 1; i <= high && i <= count; ++i) {
        if (damaged.damageBefore[std::size_t(i)]) {
            return true;
        }
    }
    return false;
}

// Puts the previous file's measurements into the places of the damaged file's list where damage
// may have taken some, as the previous file is read. Measurements are told apart by what the
// device gave them (PreferenceFile::identity); both lists keep their order. A measurement of
// the previous file that the damaged file holds is kept as the damaged file has it (it holds
// the later change). One it lacks is taken only when damage lies between the two measurements
// of the damaged file around its place; where the damaged file reads whole around it, it was
// deleted and stays deleted.
class PreviousMeasurements
{
public:
    PreviousMeasurements(const QList<Measurement> &kept, const std::vector<qsizetype> &gaps)
        : m_kept(kept)
        , m_gaps(gaps)
    {
        for (qsizetype i = 0; i < kept.size(); ++i) {
            m_positions[PreferenceFile::identity(kept[i])].push_back(i);
        }
    }

    void take(std::optional<Measurement> measurement)
    {
        if (!measurement) {
            return;
        }
        const auto found = m_positions.constFind(PreferenceFile::identity(*measurement));
        if (found != m_positions.cend()) {
            const std::vector<qsizetype> &positions = *found;
            const auto next = std::lower_bound(positions.begin(), positions.end(), m_next);
            if (next != positions.end()) {
                settle(*next);
                m_lastMatch = *next;
                m_next = *next + 1;
                ++m_matches;
                return;
            }
        }
        m_pending.append(std::move(*measurement));
    }

    // The damaged file's measurements with what the previous file gave for its gaps, and how
    // many of them came from the previous file. Nothing is taken when the two lists have
    // nothing in common though the damaged one holds measurements (the series was replaced).
    QList<Measurement> merged(qsizetype &taken)
    {
        settle(m_kept.size());
        taken = 0;
        if (m_matches == 0 && !m_kept.isEmpty()) {
            m_fills.clear();
        }
        QList<Measurement> result;
        result.reserve(m_kept.size());
        for (qsizetype i = 0; i <= m_kept.size(); ++i) {
            if (const auto fill = m_fills.find(i); fill != m_fills.end()) {
                taken += fill->second.size();
                for (Measurement &measurement : fill->second) {
                    result.append(std::move(measurement));
                }
            }
            if (i < m_kept.size()) {
                result.append(m_kept[i]);
            }
        }
        return result;
    }

private:
    // The measurements waiting since the last match lie before kept[position]: they go into the
    // first gap between the last match and it, or are dropped when there is none.
    void settle(qsizetype position)
    {
        if (m_pending.isEmpty()) {
            return;
        }
        const auto gap = std::upper_bound(m_gaps.begin(), m_gaps.end(), m_lastMatch);
        if (gap != m_gaps.end() && *gap <= position) {
            QList<Measurement> &fill = m_fills[*gap];
            for (Measurement &measurement : m_pending) {
                fill.append(std::move(measurement));
            }
        }
        m_pending.clear();
    }

    const QList<Measurement> &m_kept;
    const std::vector<qsizetype> &m_gaps;
    QHash<QString, std::vector<qsizetype>> m_positions;
    qsizetype m_next = 0;
    qsizetype m_lastMatch = -1;
    qsizetype m_matches = 0;
    QList<Measurement> m_pending;
    std::map<qsizetype, QList<Measurement>> m_fills;
};

} // namespace

QString SharedPreferencesStorageDataProvider::setAsideDamaged(bool move)
{
    QString aside = m_filePath + QStringLiteral(".unreadable-") + stamp();
    for (int counter = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++counter) {
        aside = m_filePath + QStringLiteral(".unreadable-") + stamp() + QLatin1Char('-')
            + QString::number(counter);
    }
    std::error_code error;
    if (move) {
        std::filesystem::rename(fsPath(m_filePath), fsPath(aside), error);
        if (error) {
            logWarning() << QStringLiteral("Cannot move the unreadable preference file aside to %1: %2")
                                .arg(aside, QString::fromStdString(error.message()));
            return QString();
        }
        return aside;
    }
    // A second name for the file, or else a copy; it stays in place until what could be read
    // of it replaces it.
    std::filesystem::create_hard_link(fsPath(m_filePath), fsPath(aside), error);
    if (error) {
        std::filesystem::copy_file(fsPath(m_filePath), fsPath(aside), error);
    }
    if (error) {
        std::filesystem::remove(fsPath(aside), error);
        throw StorageException("Preference file " + utf8(m_filePath)
                               + " cannot be read and cannot be kept aside");
    }
    return aside;
}

bool SharedPreferencesStorageDataProvider::recover(const QByteArray &bytes, const QString &unopenable)
{

    // The damaged file, read on past each damage; its measurements as they come.
    QList<Measurement> kept;
    std::vector<qsizetype> gaps;
    PreferenceFile::Salvage damaged
        = PreferenceFile::salvage(bytes, [&](std::optional<Measurement> measurement) {
              if (measurement) {
                  kept.append(std::move(*measurement));
              } else if (gaps.empty() || gaps.back() != kept.size()) {
                  gaps.push_back(kept.size());
              }
          });
    if (!unopenable.isNull()) {
        damaged.damaged = true;
    } else if (!damaged.damaged && damaged.repairedBytes == 0) {
        return false;
    }
    const QString aside = setAsideDamaged(!unopenable.isNull());
    const bool seriesSeen = damaged.hasSeries;
    if (!seriesSeen && gaps.empty()) {
        // The whole series may come from the previous file (if the damage took it).
        gaps.push_back(0);
    }

    Json values = std::move(damaged.values);
    const qsizetype keptHere = static_cast<qsizetype>(values.size());
    qsizetype takenFromPrevious = 0;
    qsizetype measurementsFromPrevious = 0;
    bool seriesFromPrevious = false;
    // Without a previous file to tell, a series the damaged file lacks may have been taken.
    bool seriesMayBeLost = !seriesSeen;
    QList<Measurement> measurements;
    std::optional<QString> seriesId = damaged.seriesId;
    std::optional<QString> seriesName = damaged.seriesName;
    bool headWhole = damaged.headWhole;
    // Only a file that lost text lacks values it had: one that merely had bytes that are no
    // UTF-8 is whole, and the previous file would bring back what was removed since.
    QFile previousFile(previousFilePath());
    if (damaged.damaged && previousFile.open(QIODevice::ReadOnly)) {
        PreviousMeasurements previousMeasurements(kept, gaps);
        PreferenceFile::Salvage previous = PreferenceFile::salvage(
            readInPieces(previousFile), [&](std::optional<Measurement> measurement) {
                previousMeasurements.take(std::move(measurement));
            });
        previousFile.close();
        for (auto &[key, value] : previous.values.items()) {
            if (values.contains(key)) {
                continue;
            }
            const bool damagedHere = std::find(damaged.damagedKeys.begin(), damaged.damagedKeys.end(), key)
                != damaged.damagedKeys.end();
            if (damagedHere || mayBeCutOff(key, damaged, previous.keys)) {
                values[key] = std::move(value);
                ++takenFromPrevious;
            }
        }
        const bool otherSeries
            = damaged.headWhole && previous.headWhole && damaged.seriesId != previous.seriesId;
        const bool seriesCutOff = seriesSeen || mayBeCutOff(kMeasurementSeries, damaged, previous.keys);
        seriesMayBeLost = !seriesSeen && previous.hasSeries && seriesCutOff;
        if (previous.hasSeries && !otherSeries && seriesCutOff) {
            measurements = previousMeasurements.merged(measurementsFromPrevious);
            seriesFromPrevious = !seriesSeen && measurementsFromPrevious > 0;
            if (!headWhole && previous.headWhole) {
                seriesId = previous.seriesId;
                seriesName = previous.seriesName;
                headWhole = true;
            }
        } else {
            measurements = std::move(kept);
        }
    } else {
        measurements = std::move(kept);
    }
    kept = QList<Measurement>();
    values.erase(kMeasurementSeries);
    takeValues(std::move(values));
    if (damaged.seriesValue) {
        m_series = newSeriesValue();
        m_series->json = std::make_shared<const Json>(std::move(*damaged.seriesValue));
    } else if (!measurements.isEmpty() || (headWhole && (seriesSeen || seriesFromPrevious))) {
        MeasurementSeries series;
        series.id = seriesId;
        series.name = seriesName;
        series.measurements = std::move(measurements);
        m_series = newSeriesValue();
        m_series->series = std::move(series);
        m_unreadSeries = m_series->generation;
    }
    for (PreferenceFile::Refused &refused : damaged.refused) {
        const QString path = keepAside(refused.key.c_str(), nullptr,
                                       std::make_shared<const std::string>(std::move(refused.text)));
        logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2, error: nested "
                                       "deeper than %3 levels")
                            .arg(fromUtf8(refused.key), path)
                            .arg(PreferenceFile::kMaxDepth);
    }
    // Measurements may be missing where damage took some from the series' list, or the series
    // itself, or where whole ones could not be read.
    const bool seriesRefused = std::any_of(
        damaged.refused.begin(), damaged.refused.end(),
        [](const PreferenceFile::Refused &refused) { return refused.key == kMeasurementSeries; });
    const bool seriesDamaged = seriesSeen ? !gaps.empty() : seriesMayBeLost;
    m_seriesLeftOut = damaged.damaged && (seriesDamaged || damaged.unreadable > 0 || seriesRefused);
    if (!unopenable.isNull()) {
        m_seriesLeftOut = true;
    }
    m_damagedFilePath = aside;
    const qsizetype keptMeasurements
        = m_series && m_series->series ? m_series->series->measurements.size() : 0;
    m_rewriteAfterLoad = true;

    logWarning()
        << QStringLiteral("Preference file is %1 (at byte %2%3), kept it as %4; kept %5 "
                          "value(s)%6 that could still be read, %7 from the previous file; "
                          "the series: %8 measurement(s), %9 of them from the previous file")
               .arg(unopenable.isNull() ? QStringLiteral("damaged")
                                        : QStringLiteral("unreadable (") + unopenable + u')')
               .arg(damaged.damageAt)
               .arg(damaged.repairedBytes > 0
                        ? QStringLiteral(", %1 byte(s) no UTF-8").arg(damaged.repairedBytes)
                        : QString())
               .arg(aside.isEmpty() ? QStringLiteral("(nowhere)") : aside)
               .arg(keptHere)
               .arg(damaged.refused.empty()
                        ? QString()
                        : QStringLiteral(" (%1 nested too deep left out)").arg(damaged.refused.size()))
               .arg(takenFromPrevious)
               .arg(keptMeasurements)
               .arg(measurementsFromPrevious);
    return true;
}

SharedPreferencesStorageDataProvider::SeriesValue SharedPreferencesStorageDataProvider::newSeriesValue()
{
    SeriesValue value;
    value.generation = ++m_generation;
    return value;
}

bool SharedPreferencesStorageDataProvider::loadWrittenForm(const QByteArray &bytes)
{
    // The series is the last value ({"key":...,"measurement_series":{...}}), or the first in
    // files of earlier versions ({"measurement_series":{...},"key":...}).
    static constexpr std::string_view first = R"({"measurement_series":)";
    static constexpr std::string_view last = R"(,"measurement_series":{"id":)";
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::string rest = "{";
    const char *seriesBegin = nullptr;
    const char *seriesEnd = nullptr;
    MeasurementSeries series;
    if (size > first.size() && std::memcmp(begin, first.data(), first.size()) == 0) {
        seriesBegin = begin + first.size();
        seriesEnd = LocalJson::readSeries(seriesBegin, end, series);
        if (!seriesEnd || seriesEnd == end) {
            return false;
        }
        // The other values, as the object they would be without the series.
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
    } else {
        const std::string_view whole(begin, size);
        const std::size_t at = whole.find(last);
        if (at == std::string_view::npos || size < 2 || *begin != '{') {
            return false;
        }
        seriesBegin = begin + at + last.size() - std::string_view(R"({"id":)").size();
        seriesEnd = LocalJson::readSeries(seriesBegin, end, series);
        if (!seriesEnd || seriesEnd + 1 != end || *seriesEnd != '}') {
            return false;
        }
        rest.append(begin + 1, begin + at);
        rest += '}';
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
    // Unreadable values first: the store drops them only once their copy was tried. One that
    // cannot be written is logged; the store's own write goes on all the same.
    for (const Aside &aside : job.asides) {
        try {
            if (aside.text) {
                writeWhole(aside.path, {*aside.text});
            } else if (aside.json) {
                writeWhole(aside.path, {aside.json->dump()});
            }
        } catch (const std::exception &error) {
            logWarning() << QStringLiteral("Cannot keep an unreadable stored value aside as %1, error: ")
                                .arg(aside.path)
                    + QString::fromUtf8(error.what());
        }
    }
    // The working series is by far the largest value: its text is made once per change and
    // spliced in, so writing another key does not serialize it again. It is the last value, so
    // that a file cut short keeps every small value (the introduction's marks, the columns,
    // the partners) whole.
    std::string_view others = job.others;
    std::string joint;
    std::string_view series;
    std::string_view end;
    if (job.series) {
        result.seriesText = seriesTextOf(*job.series);
        result.seriesGeneration = job.series->generation;
        series = *result.seriesText;
        others.remove_suffix(1); // its closing brace, which goes after the series
        joint = std::string(others.size() > 1 ? "," : "") + '"' + kMeasurementSeries + "\":";
        end = "}";
    }
    // The file about to be replaced is kept beside it, as a second name for the same file (a
    // hard link made fresh and renamed into place, so a crash leaves either the old or the new
    // previous file), or as a copy where the file system has no hard links. A file that was
    // found damaged is not kept: the previous one is better.
    const QString previous = previousFilePath();
    writeWhole(m_filePath, {others, joint, series, end}, [this, &previous] {
        if (!m_fileIsGood) {
            return;
        }
        const std::filesystem::path fresh = fsPath(previous + QStringLiteral(".new"));
        std::error_code error;
        std::filesystem::remove(fresh, error);
        error.clear();
        if (m_linkHook && !m_linkHook()) {
            error = std::make_error_code(std::errc::operation_not_permitted);
        } else {
            std::filesystem::create_hard_link(fsPath(m_filePath), fresh, error);
        }
        if (error) {
            error.clear();
            std::filesystem::copy_file(fsPath(m_filePath), fresh,
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
        if (!error) {
            std::filesystem::rename(fresh, fsPath(previous), error);
        }
        if (error) {
            logWarning()
                << QStringLiteral("Cannot keep the previous preference file as %1, error: ").arg(previous)
                    + QString::fromStdString(error.message());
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
    if (m_loadState != LoadState::loaded) {
        m_changedWhileLoading.emplace_back(key);
    }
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
    // Nothing is written before the whole file is in memory: the write holds all of it.
    if (m_pendingTickets.isEmpty() || m_loadState != LoadState::loaded) {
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
    // A file still being read is waited for, and the calls that waited for it make their
    // changes now, so that they are written too (also those whose turn had not come yet).
    if (m_loadState == LoadState::loading || m_loadState == LoadState::valuesIn) {
        {
            std::unique_lock lock(m_mutex);
            m_loadDone.wait(lock, [this] { return m_loadedAll != nullptr; });
        }
        takeLoaded();
    }
    resumeReadyWaiters();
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
    // Named by the store alone: a key read from the file may be any text (a path, a line
    // break, hundreds of characters). Only the store's own keys are named, as it spells them.
    const auto own = std::find(PreferenceFile::ownKeys().begin(), PreferenceFile::ownKeys().end(), key);
    const QString name
        = own != PreferenceFile::ownKeys().end() ? QString::fromStdString(*own) : QStringLiteral("value");
    QString path;
    do {
        path = m_filePath + QLatin1Char('.') + name + QStringLiteral(".unreadable-") + stamp()
            + QLatin1Char('-') + QString::number(++m_asideCounter);
    } while (QFileInfo::exists(path));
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
    co_await ready(Need::everything);
    // Measurements lost with a damaged file are told once, by the first read.
    const bool lostAtLoad = std::exchange(m_seriesLeftOut, false);
    const QString damagedFile = std::exchange(m_damagedFilePath, QString());
    const auto told = [&](std::optional<MeasurementSeries> series, bool incomplete) {
        StoredMeasurementSeries stored;
        stored.series = std::move(series);
        stored.incomplete = incomplete;
        if (!damagedFile.isEmpty()) {
            stored.damagedFilePath = damagedFile;
            stored.keptMeasurements
                = stored.series ? static_cast<int>(stored.series->measurements.size()) : 0;
        }
        return stored;
    };
    if (!m_series) {
        co_return told(std::nullopt, lostAtLoad);
    }
    SeriesValue &value = *m_series;
    if (value.series && value.generation == std::exchange(m_unreadSeries, 0)) {
        // Recovered from a damaged file: its measurements got their ids when they were read,
        // and no read has given them out yet.
        MeasurementSeries series = *value.series;
        dropForeignImagePaths(series);
        value.series = series;
        co_return told(std::move(series), lostAtLoad);
    }
    if (value.series) {
        // Read before in this run: every read gives the measurements new ids.
        MeasurementSeries series = *value.series;
        for (Measurement &measurement : series.measurements) {
            measurement.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        co_return told(std::move(series), lostAtLoad);
    }

    MeasurementSeries series;
    Ticket discarded;
    // Set when only some measurements could be read: what is left out, and why.
    std::optional<std::pair<qsizetype, QString>> leftOut;
    const bool readFromFile = value.fromFile.has_value();
    if (readFromFile) {
        series = std::move(*value.fromFile);
        value.fromFile.reset();
        releaseFileBytes(std::exchange(value.file, QByteArray()));
    } else {
        // Decoded on the loader thread when the file was read; a value of another origin here.
        std::shared_ptr<const Decoded> decoded = std::exchange(m_decoded, nullptr);
        if (!decoded || decoded->generation != value.generation) {
            decoded = std::make_shared<const Decoded>(decodeSeriesValue<SeriesValue, Decoded>(value));
        }
        if (!value.json) {
            value.json = decoded->json;
        }
        if (decoded->error) {
            discarded = discardSeries(*decoded->error);
        } else {
            series = *decoded->series;
            if (decoded->leftOut) {
                leftOut = decoded->leftOut;
            }
        }
    }
    if (discarded) {
        co_await wait(discarded);
        co_return told(std::nullopt, true);
    }
    dropForeignImagePaths(series);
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
        co_return told(std::move(series), true);
    }
    // Keep the series rather than its large JSON tree; its text is made again when needed.
    if (!value.text) {
        value.series = series;
    }
    value.json.reset();
    // What the file holds is this value too: it keeps the series in the same form, and the
    // file's bytes go.
    if (readFromFile && m_committedSeries && m_committedSeries->generation == value.generation) {
        releaseFileBytes(std::exchange(m_committedSeries->file, QByteArray()));
        m_committedSeries = value;
    }
    co_return told(std::move(series), lostAtLoad);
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
    co_await ready(Need::everything);
    m_seriesLeftOut = false;
    // An implicitly shared copy: the writer serializes it, the event loop does not wait.
    SeriesValue value = newSeriesValue();
    value.series = std::move(series);
    dispose(std::exchange(m_series, std::move(value)));
    co_await wait(changed(kMeasurementSeries));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementSeries()
{
    co_await ready(Need::everything);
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
    co_await ready(Need::values);
    Ticket discarded;
    QList<MeasurementColumn> columns = readEnumList<MeasurementColumn>(kMeasurementColumns, discarded);
    co_await wait(discarded);
    co_return columns;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveMeasurementColumns(QList<MeasurementColumn> columns)
{
    co_await ready(Need::values);
    co_await wait(writeEnumList(kMeasurementColumns, columns));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementColumns()
{
    co_await ready(Need::values);
    co_await wait(removeValue(kMeasurementColumns));
}

QCoro::Task<QList<MeasurementLogColumn>> SharedPreferencesStorageDataProvider::getMeasurementLogColumns()
{
    co_await ready(Need::values);
    Ticket discarded;
    QList<MeasurementLogColumn> columns
        = readEnumList<MeasurementLogColumn>(kMeasurementLogColumns, discarded);
    co_await wait(discarded);
    co_return columns;
}

QCoro::Task<>
SharedPreferencesStorageDataProvider::saveMeasurementLogColumns(QList<MeasurementLogColumn> columns)
{
    co_await ready(Need::values);
    co_await wait(writeEnumList(kMeasurementLogColumns, columns));
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementLogColumns()
{
    co_await ready(Need::values);
    co_await wait(removeValue(kMeasurementLogColumns));
}

// --- Users and onboarding ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SharedPreferencesStorageDataProvider::getPreviousUserId()
{
    co_await ready(Need::values);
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
    co_await ready(Need::values);
    co_await wait(setValue(kAuthenticatedUserId, Json(utf8(id))));
}

QCoro::Task<QList<QString>> SharedPreferencesStorageDataProvider::getOnboardedUserIds()
{
    co_await ready(Need::values);
    Ticket discarded;
    QList<QString> ids = readTextList(kOnboardedUserIds, discarded).value_or(QList<QString>());
    co_await wait(discarded);
    co_return ids;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveOnboardedUserId(QString id)
{
    co_await ready(Need::values);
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
    co_await ready(Need::values);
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
    co_await ready(Need::values);
    co_await wait(setValue(kAnonymousUserOnboarded, Json(true)));
}

// --- Serial settings --------------------------------------------------------------------------

QCoro::Task<std::optional<int>> SharedPreferencesStorageDataProvider::getLastUsedBaudRate()
{
    co_await ready(Need::values);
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
    co_await ready(Need::values);
    co_await wait(setValue(kLastUsedBaudRate, Json(rate)));
}

// --- Lost upload attempts ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SharedPreferencesStorageDataProvider::getLostUploadRecord()
{
    co_await ready(Need::values);
    const Json *stored = value(kLostUploadAttempts);
    if (!stored) {
        co_return std::nullopt;
    }
    if (!stored->is_string()) {
        co_await wait(discard(kLostUploadAttempts, QStringLiteral("not a text")));
        co_return std::nullopt;
    }
    co_return QString::fromStdString(stored->get<std::string>());
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveLostUploadRecord(QString record)
{
    co_await ready(Need::values);
    if (record.isEmpty()) {
        co_await wait(removeValue(kLostUploadAttempts));
    } else {
        co_await wait(setValue(kLostUploadAttempts, Json(record.toStdString())));
    }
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
    const std::string &text = stored->get_ref<const std::string &>();
    if (m_partnerCache && m_partnerCache->text == text) {
        return m_partnerCache->partners;
    }
    QList<Partner> partners = parsePartners(text);
    m_partnerCache = PartnerCache {text, partners};
    return partners;
}

QList<Partner> SharedPreferencesStorageDataProvider::parsePartners(const std::string &text)
{
    const Json list = PreferenceFile::parseBounded(text);
    if (list.is_discarded() || !list.is_array()) {
        throw FormatException(QStringLiteral("no JSON array"));
    }
    QList<Partner> partners;
    partners.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        partners.append(Partner::fromMap(element));
    }
    return partners;
}

QCoro::Task<std::optional<QList<Partner>>> SharedPreferencesStorageDataProvider::loadPartners()
{
    const QPointer<QObject> alive(m_context.get());
    for (;;) {
        const Json *stored = value(kPartners);
        if (!stored || !stored->is_string()
            || (m_partnerCache && m_partnerCache->text == stored->get_ref<const std::string &>())) {
            co_return readPartners();
        }
        startReadingPartners();
        const PartnerRead read = *m_partnerRead;
        QFutureWatcher<ParsedPartners> watcher;
        watcher.setFuture(read.result);
        if (!read.result.isFinished()) {
            co_await qCoro(&watcher, &QFutureWatcherBase::finished);
        }
        if (!alive) {
            throw StoreClosedException();
        }
        if (m_partnerRead && m_partnerRead->text == read.text) {
            m_partnerRead.reset();
        }
        // A change made meanwhile is read in its turn; a list read from the text stored now is kept.
        stored = value(kPartners);
        if (stored && stored->is_string() && stored->get_ref<const std::string &>() == *read.text) {
            const ParsedPartners parsed = read.result.result();
            if (parsed.error) {
                std::rethrow_exception(parsed.error);
            }
            m_partnerCache = PartnerCache {*read.text, parsed.partners};
            co_return parsed.partners;
        }
    }
}

void SharedPreferencesStorageDataProvider::startReadingPartners()
{
    const Json *stored = value(kPartners);
    if (!stored || !stored->is_string()) {
        return;
    }
    const std::string &text = stored->get_ref<const std::string &>();
    if ((m_partnerCache && m_partnerCache->text == text) || (m_partnerRead && *m_partnerRead->text == text)) {
        return;
    }
    // A long list takes longer than a frame to read: a worker reads a copy of the text, once for
    // every caller that asks meanwhile.
    auto copy = std::make_shared<const std::string>(text);
    QFuture<ParsedPartners> result = QtConcurrent::run([copy]() -> ParsedPartners {
        try {
            return {parsePartners(*copy), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    m_partnerRead = PartnerRead {std::move(copy), std::move(result)};
}

std::optional<SharedPreferencesStorageDataProvider::PartnerRead>
SharedPreferencesStorageDataProvider::startPartnerRead(const Json &values, std::thread &worker)
{
    const auto stored = values.find(kPartners);
    if (stored == values.end() || !stored->is_string()) {
        return std::nullopt;
    }
    auto text = std::make_shared<const std::string>(stored->get_ref<const std::string &>());
    QPromise<ParsedPartners> promise;
    QFuture<ParsedPartners> result = promise.future();
    promise.start();
    try {
        // Touches nothing of the store: it reads its own copy of the text.
        worker = std::thread([text, promise = std::move(promise)]() mutable {
            try {
                promise.addResult(ParsedPartners {parsePartners(*text), nullptr});
            } catch (...) {
                promise.addResult(ParsedPartners {{}, std::current_exception()});
            }
            promise.finish();
        });
    } catch (const std::system_error &) {
        return std::nullopt; // no thread to be had: the list is read when it is first asked for
    }
    return PartnerRead {std::move(text), std::move(result)};
}

void SharedPreferencesStorageDataProvider::takePartnerRead(std::optional<PartnerRead> read)
{
    if (read) {
        m_partnerRead = std::move(read);
    }
    if (!m_partnerRead || !m_partnerRead->result.isFinished()) {
        return;
    }
    // A list read from the text stored now is kept; one that could not be read stays for the
    // next read to report, and one of an earlier text is dropped.
    const Json *stored = value(kPartners);
    if (!stored || !stored->is_string() || stored->get_ref<const std::string &>() != *m_partnerRead->text) {
        m_partnerRead.reset();
        return;
    }
    const ParsedPartners parsed = m_partnerRead->result.result();
    if (!parsed.error) {
        m_partnerCache = PartnerCache {*m_partnerRead->text, parsed.partners};
        m_partnerRead.reset();
    }
}

SharedPreferencesStorageDataProvider::Ticket
SharedPreferencesStorageDataProvider::writePartners(const QList<Partner> &partners)
{
    Json list = Json::array();
    for (const Partner &partner : partners) {
        list.push_back(partner.toMap());
    }
    std::string text = list.dump();
    m_partnerCache = PartnerCache {text, partners};
    return setValue(kPartners, Json(std::move(text)));
}

QCoro::Task<std::pair<QList<Partner>, PageInfo>> SharedPreferencesStorageDataProvider::getPartners(int, int)
{
    co_await ready(Need::values);
    QList<Partner> partners;
    Ticket discarded;
    try {
        partners = (co_await loadPartners()).value_or(QList<Partner>());
    } catch (const StoreClosedException &) {
        throw;
    } catch (const std::exception &error) {
        discarded = discard(kPartners, describe(error));
    }
    co_await wait(discarded);
    co_return std::pair {partners, PageInfo {0, true}};
}

QCoro::Task<Partner> SharedPreferencesStorageDataProvider::createPartner(PartnerCreateValues values)
{
    co_await ready(Need::values);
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
    // The partner as the store will read it back (texts as stored), which is what the kept
    // list holds as well.
    partner = Partner::fromMap(partner.toMap());

    QList<Partner> partners;
    try {
        partners = (co_await loadPartners()).value_or(QList<Partner>());
    } catch (const StoreClosedException &) {
        throw;
    } catch (const std::exception &error) {
        replaceUnreadablePartners(describe(error));
    }
    partners.append(partner);
    co_await wait(writePartners(partners));
    co_return partner;
}

QCoro::Task<Partner> SharedPreferencesStorageDataProvider::updatePartner(PartnerUpdateValues values)
{
    co_await ready(Need::values);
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
    partner = Partner::fromMap(partner.toMap());

    // Without a stored list, the list becomes this one partner; an unreadable list is replaced
    // by it (and kept aside). A readable list without this id answers "not found" and stores
    // nothing: answering the partner would report a change that was not made.
    std::optional<QList<Partner>> partners;
    bool unreadable = false;
    try {
        partners = co_await loadPartners();
    } catch (const StoreClosedException &) {
        throw;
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
    co_await ready(Need::values);
    std::optional<QList<Partner>> partners;
    Ticket discarded;
    try {
        partners = co_await loadPartners();
    } catch (const StoreClosedException &) {
        throw;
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
    co_await ready(Need::values);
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
