#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"

#include "data/model/local_json.h"
#include "exceptions/format_exception.h"
#include "exceptions/not_found_exception.h"
#include "util/image_files.h"
#include "util/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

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

} // namespace

SharedPreferencesStorageDataProvider::SharedPreferencesStorageDataProvider(
    std::shared_ptr<CredentialStore> credentialStore, QString filePath)
    : m_credentialStore(std::move(credentialStore))
    , m_filePath(std::move(filePath))
{ }

QString SharedPreferencesStorageDataProvider::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/preferences.json");
}

// --- The file ---------------------------------------------------------------------------------

SharedPreferencesStorageDataProvider::Json &SharedPreferencesStorageDataProvider::store()
{
    if (!m_store) {
        load();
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
        return;
    }

    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        if (const auto it = parsed.find(kMeasurementSeries); it != parsed.end()) {
            m_series = SeriesValue {};
            m_series->json = std::move(*it);
            parsed.erase(kMeasurementSeries);
        }
        m_store = std::move(parsed);
        return;
    }

    // Keep the unreadable file for inspection instead of overwriting it with the next write.
    const QString aside = m_filePath + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    if (!QFile::rename(m_filePath, aside)) {
        throw StorageException("Preference file " + utf8(m_filePath)
                               + " cannot be read and cannot be moved aside");
    }
    logWarning() << "Preference file is no JSON object, kept it as " + aside + " and started an empty store";
    m_store = Json::object();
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
    Json others = Json::parse(rest, nullptr, false);
    if (others.is_discarded() || !others.is_object() || others.contains(kMeasurementSeries)) {
        return false;
    }
    m_store = std::move(others);
    m_series = SeriesValue {};
    m_series->fromFile = std::move(series);
    m_series->file = bytes;
    m_series->begin = seriesBegin - begin;
    m_series->end = seriesEnd - begin;
    return true;
}

const std::string &SharedPreferencesStorageDataProvider::seriesText()
{
    SeriesValue &value = *m_series;
    if (!value.text) {
        if (value.json) {
            value.text = value.json->dump();
        } else if (value.fromFile) {
            // Not read yet: written back as its JSON tree would be. That is the file's own text
            // when the file is exactly what writing the series gives.
            const char *begin = value.file.constData() + value.begin;
            const std::size_t size = static_cast<std::size_t>(value.end - value.begin);
            std::string written = LocalJson::write(*value.fromFile);
            if (written.size() == size && std::memcmp(written.data(), begin, size) == 0) {
                value.text = std::move(written);
            } else {
                value.text = Json::parse(begin, begin + size).dump();
            }
            value.file = QByteArray();
        } else {
            value.text = LocalJson::write(*value.series);
        }
    }
    return *value.text;
}

void SharedPreferencesStorageDataProvider::writeFile()
{
    // The working series is by far the largest value: its text is made once per change and
    // spliced in, so writing another key does not serialize it again.
    std::string text = m_store->dump();
    if (m_series) {
        const std::string &series = seriesText();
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
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        throw StorageException("Cannot write preference file " + utf8(m_filePath) + ": "
                               + utf8(file.errorString()));
    }
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.commit()) {
        const std::string reason = utf8(file.errorString());
        file.cancelWriting();
        throw StorageException("Cannot write preference file " + utf8(m_filePath) + ": " + reason);
    }
}

const SharedPreferencesStorageDataProvider::Json *SharedPreferencesStorageDataProvider::value(const char *key)
{
    Json &map = store();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

void SharedPreferencesStorageDataProvider::setValue(const char *key, Json value)
{
    Json &map = store();
    std::optional<Json> previous;
    if (const auto it = map.find(key); it != map.end()) {
        previous = std::move(*it);
    }
    map[key] = std::move(value);
    try {
        writeFile();
    } catch (...) {
        // The store in memory keeps answering what the file holds.
        if (previous) {
            map[key] = std::move(*previous);
        } else {
            map.erase(key);
        }
        throw;
    }
}

void SharedPreferencesStorageDataProvider::removeValue(const char *key)
{
    Json &map = store();
    const auto it = map.find(key);
    if (it == map.end()) {
        return;
    }
    Json previous = std::move(*it);
    map.erase(key);
    try {
        writeFile();
    } catch (...) {
        map[key] = std::move(previous);
        throw;
    }
}

void SharedPreferencesStorageDataProvider::discard(const char *key, const QString &reason)
{
    logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", error: ").arg(QLatin1String(key))
            + reason;
    removeValue(key);
}

// --- Working series and columns ---------------------------------------------------------------

QCoro::Task<std::optional<MeasurementSeries>> SharedPreferencesStorageDataProvider::getMeasurementSeries()
{
    store();
    if (!m_series) {
        co_return std::nullopt;
    }
    SeriesValue &value = *m_series;
    if (value.series) {
        // Read before in this run: every read gives the measurements new ids.
        MeasurementSeries series = *value.series;
        for (Measurement &measurement : series.measurements) {
            measurement.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        co_return series;
    }

    MeasurementSeries series;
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
                    value.json = Json::parse(*value.text);
                }
                // The series is kept as JSON; a text holding that JSON is read as well.
                if (value.json->is_string()) {
                    series
                        = MeasurementSeries::fromMap(Json::parse(value.json->get_ref<const std::string &>()));
                } else {
                    series = MeasurementSeries::fromMap(*value.json);
                }
            }
        } catch (const std::exception &error) {
            discardSeries(describe(error));
            co_return std::nullopt;
        }
    }
    for (Measurement &measurement : series.measurements) {
        if (measurement.imagePath && !ImageFiles::isInApplicationImageFolder(*measurement.imagePath)) {
            logWarning() << "Ignored stored image path outside the application's image folder: "
                    + *measurement.imagePath;
            measurement.imagePath.reset();
        }
    }
    // Keep the series rather than its large JSON tree; its text is made again when needed.
    if (!value.text) {
        value.series = series;
    }
    value.json.reset();
    co_return series;
}

void SharedPreferencesStorageDataProvider::discardSeries(const QString &reason)
{
    if (!reason.isEmpty()) {
        logWarning() << QStringLiteral("Removed unreadable stored value \"%1\", error: ")
                            .arg(QLatin1String(kMeasurementSeries))
                + reason;
    }
    std::optional<SeriesValue> previous = std::move(m_series);
    m_series.reset();
    try {
        writeFile();
    } catch (...) {
        m_series = std::move(previous);
        throw;
    }
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveMeasurementSeries(MeasurementSeries series)
{
    store();
    std::optional<SeriesValue> previous = std::move(m_series);
    m_series = SeriesValue {};
    m_series->text = LocalJson::write(series);
    try {
        writeFile();
    } catch (...) {
        m_series = std::move(previous);
        throw;
    }
    co_return;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementSeries()
{
    store();
    if (m_series) {
        discardSeries(QString());
    }
    co_return;
}

template<typename E> QList<E> SharedPreferencesStorageDataProvider::readEnumList(const char *key)
{
    const auto names = readTextList(key);
    if (!names) {
        return {};
    }
    QList<E> values;
    values.reserve(names->size());
    for (const QString &name : *names) {
        const auto value = enumFromName<E>(name);
        if (!value) {
            discard(key, QStringLiteral("\"%1\" names no column").arg(name));
            return {};
        }
        values.append(*value);
    }
    return values;
}

template<typename E>
void SharedPreferencesStorageDataProvider::writeEnumList(const char *key, const QList<E> &values)
{
    Json names = Json::array();
    for (E value : values) {
        names.push_back(utf8(enumName(value)));
    }
    setValue(key, std::move(names));
}

std::optional<QList<QString>> SharedPreferencesStorageDataProvider::readTextList(const char *key)
{
    const Json *stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (!stored->is_array()) {
        discard(key, QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<QString> texts;
    texts.reserve(static_cast<qsizetype>(stored->size()));
    for (const Json &element : *stored) {
        if (!element.is_string()) {
            discard(key, QStringLiteral("an element is not a text"));
            return std::nullopt;
        }
        texts.append(fromUtf8(element.get_ref<const std::string &>()));
    }
    return texts;
}

QCoro::Task<QList<MeasurementColumn>> SharedPreferencesStorageDataProvider::getMeasurementColumns()
{
    co_return readEnumList<MeasurementColumn>(kMeasurementColumns);
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveMeasurementColumns(QList<MeasurementColumn> columns)
{
    writeEnumList(kMeasurementColumns, columns);
    co_return;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementColumns()
{
    removeValue(kMeasurementColumns);
    co_return;
}

QCoro::Task<QList<MeasurementLogColumn>> SharedPreferencesStorageDataProvider::getMeasurementLogColumns()
{
    co_return readEnumList<MeasurementLogColumn>(kMeasurementLogColumns);
}

QCoro::Task<>
SharedPreferencesStorageDataProvider::saveMeasurementLogColumns(QList<MeasurementLogColumn> columns)
{
    writeEnumList(kMeasurementLogColumns, columns);
    co_return;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearMeasurementLogColumns()
{
    removeValue(kMeasurementLogColumns);
    co_return;
}

// --- Users and onboarding ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SharedPreferencesStorageDataProvider::getPreviousUserId()
{
    const Json *stored = value(kAuthenticatedUserId);
    if (!stored) {
        co_return std::nullopt;
    }
    if (!stored->is_string()) {
        discard(kAuthenticatedUserId, QStringLiteral("not a text"));
        co_return std::nullopt;
    }
    co_return fromUtf8(stored->get_ref<const std::string &>());
}

QCoro::Task<> SharedPreferencesStorageDataProvider::savePreviousUserId(QString id)
{
    setValue(kAuthenticatedUserId, Json(utf8(id)));
    co_return;
}

QCoro::Task<QList<QString>> SharedPreferencesStorageDataProvider::getOnboardedUserIds()
{
    co_return readTextList(kOnboardedUserIds).value_or(QList<QString>());
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveOnboardedUserId(QString id)
{
    QList<QString> ids = readTextList(kOnboardedUserIds).value_or(QList<QString>());
    if (!ids.contains(id)) {
        ids.append(id);
    }
    Json list = Json::array();
    for (const QString &each : ids) {
        list.push_back(utf8(each));
    }
    setValue(kOnboardedUserIds, std::move(list));
    co_return;
}

QCoro::Task<bool> SharedPreferencesStorageDataProvider::isAnonymousUserOnboarded()
{
    const Json *stored = value(kAnonymousUserOnboarded);
    if (!stored) {
        co_return false;
    }
    if (!stored->is_boolean()) {
        discard(kAnonymousUserOnboarded, QStringLiteral("not a boolean"));
        co_return false;
    }
    co_return stored->get<bool>();
}

QCoro::Task<> SharedPreferencesStorageDataProvider::setAnonymousUserOnboarded()
{
    setValue(kAnonymousUserOnboarded, Json(true));
    co_return;
}

// --- Serial settings --------------------------------------------------------------------------

QCoro::Task<std::optional<int>> SharedPreferencesStorageDataProvider::getLastUsedBaudRate()
{
    const Json *stored = value(kLastUsedBaudRate);
    if (!stored) {
        co_return std::nullopt;
    }
    if (!stored->is_number_integer() || *stored < 0 || *stored > std::numeric_limits<int>::max()) {
        discard(kLastUsedBaudRate, QStringLiteral("not an integer baud rate"));
        co_return std::nullopt;
    }
    co_return stored->get<int>();
}

QCoro::Task<> SharedPreferencesStorageDataProvider::saveLastUsedBaudRate(int rate)
{
    setValue(kLastUsedBaudRate, Json(rate));
    co_return;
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
    const Json list = Json::parse(stored->get_ref<const std::string &>(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        throw FormatException(QStringLiteral("no JSON array"));
    }
    QList<Partner> partners;
    for (const Json &element : list) {
        partners.append(Partner::fromMap(element));
    }
    return partners;
}

void SharedPreferencesStorageDataProvider::writePartners(const QList<Partner> &partners)
{
    Json list = Json::array();
    for (const Partner &partner : partners) {
        list.push_back(partner.toMap());
    }
    setValue(kPartners, Json(list.dump()));
}

QCoro::Task<std::pair<QList<Partner>, PageInfo>> SharedPreferencesStorageDataProvider::getPartners(int, int)
{
    QList<Partner> partners;
    try {
        partners = readPartners().value_or(QList<Partner>());
    } catch (const std::exception &error) {
        discard(kPartners, describe(error));
    }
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
        logWarning() << "Replaced unreadable stored partner list, error: " + describe(error);
    }
    partners.append(partner);
    writePartners(partners);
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

    // Only a stored partner can be changed: an unknown id (also with no or an unreadable list)
    // answers "not found" and stores nothing.
    std::optional<QList<Partner>> partners;
    try {
        partners = readPartners();
    } catch (const std::exception &error) {
        logWarning() << "Failed to read the stored partner list, error: " + describe(error);
    }
    const auto it = partners ? std::find_if(partners->begin(), partners->end(),
                                            [&](const Partner &each) { return each.id == partner.id; })
                             : QList<Partner>::iterator();
    if (!partners || it == partners->end()) {
        throw NotFoundException(QStringLiteral("Partner not found: ") + partner.id);
    }
    *it = partner;
    writePartners(*partners);
    co_return partner;
}

QCoro::Task<> SharedPreferencesStorageDataProvider::deletePartner(QString id)
{
    std::optional<QList<Partner>> partners;
    try {
        partners = readPartners();
    } catch (const std::exception &error) {
        discard(kPartners, describe(error));
        co_return;
    }
    if (!partners) {
        co_return;
    }
    partners->removeIf([&](const Partner &each) { return each.id == id; });
    writePartners(*partners);
}

QCoro::Task<> SharedPreferencesStorageDataProvider::clearPartners()
{
    removeValue(kPartners);
    co_return;
}
