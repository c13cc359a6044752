// ctest: tz-berlin
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/store_damage.h"
#include "data/fakes/wait_for.h"
#include "exceptions/not_found_exception.h"
#include "support/full_folder.h"
#include "support/read_only_folder.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/process_signals.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

Json readFileJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Json();
    }
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The one file kept aside for `key` in `dir`, or an empty name.
QString asideOf(const QString &dir, const QString &key)
{
    const QStringList names
        = QDir(dir).entryList({QStringLiteral("preferences.json.%1.unreadable-*").arg(key)});
    return names.size() == 1 ? names.first() : QString();
}

// Holds the store's writer before its first write until released, and counts the writes.
// `onLater` runs on the writer thread before every later write. The hook keeps it alive; a
// test that ends early releases it so that the store's destruction does not wait forever.
struct HeldWriter
{
    QSemaphore gate;
    std::atomic<int> writes {0};
    std::function<void()> onLater;
    bool released = false;

    void release()
    {
        if (!released) {
            released = true;
            gate.release();
        }
    }

    static std::shared_ptr<HeldWriter> holding(SharedPreferencesStorageDataProvider &store)
    {
        auto writer = std::make_shared<HeldWriter>();
        store.setBeforeWriteHook([writer] {
            if (writer->writes++ == 0) {
                writer->gate.acquire();
            } else if (writer->onLater) {
                writer->onLater();
            }
        });
        return writer;
    }
};

// The local JSON of `count` measurements with two logs each, in which the first log of the
// measurement at `broken` has the unit "furlong".
QByteArray seriesWithFurlong(int count, int broken)
{
    MeasurementSeries series = sampleSeries(count, 2);
    QByteArray text = series.toJson().toUtf8();
    const QByteArray serial = "\"SN" + QByteArray::number(broken) + "\"";
    const QByteArray unit = "\"moistureUnit\":\"";
    const qsizetype at = text.indexOf(unit, text.indexOf(serial)) + unit.size();
    text.replace(at, text.indexOf('"', at) - at, "furlong");
    return text;
}

QStringList serialNumbers(const MeasurementSeries &series)
{
    QStringList numbers;
    for (const Measurement &measurement : series.measurements) {
        numbers.append(measurement.serialNumber);
    }
    return numbers;
}

// Answers whether the getter treated the stored value as absent.
using AbsentCheck = std::function<bool(StorageDataProvider &)>;

// Damages the bytes of a store file.
using Damage = std::function<QByteArray(QByteArray)>;

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JSON value nested `depth` lists deep.
QByteArray nestedLists(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Serial numbers of a series in order.
QStringList serialsOf(const std::optional<MeasurementSeries> &series)
{
    return series ? serialNumbers(*series) : QStringList();
}

// A store file holding `count` partners "p1" ... named "Partner 1" ...
QByteArray fileWithPartners(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        Partner partner;
        partner.id = QStringLiteral("p%1").arg(i);
        partner.name = QStringLiteral("Partner %1").arg(i);
        list.push_back(partner.toMap());
    }
    Json file = Json::object();
    file["partners"] = list.dump();
    return QByteArray::fromStdString(file.dump());
}

QStringList partnerNames(const QList<Partner> &partners)
{
    QStringList names;
    for (const Partner &partner : partners) {
        names.append(partner.name.value_or(QStringLiteral("-")));
    }
    return names;
}

// Holds the store's loader once the small values are handed over, before the rest of the file
// is read, until released. Released at the latest when it goes, so that the store's
// destruction does not wait forever.
struct HeldLoader
{
    QSemaphore gate;
    std::atomic<bool> reached {false};
    bool released = false;

    void release()
    {
        if (!released) {
            released = true;
            gate.release();
        }
    }

    static std::shared_ptr<HeldLoader> holding(SharedPreferencesStorageDataProvider &store)
    {
        auto loader = std::make_shared<HeldLoader>();
        store.setBeforeFullLoadHook([loader] {
            loader->reached = true;
            loader->gate.acquire();
        });
        return loader;
    }
};

// The store file in the forms a user may have: the store's own, pretty-printed (by hand or
// another program), and cut inside the series with the previous file beside it.
enum class StoreForm { own, pretty, damaged };

} // namespace

Q_DECLARE_METATYPE(storedamage::Damage)
Q_DECLARE_METATYPE(StoreForm)

class TestSharedPreferencesStorageDataProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakeCredentialStore> credentials;
    QStringList logLines;

    QString path() const { return dir->filePath(QStringLiteral("preferences.json")); }
    std::unique_ptr<SharedPreferencesStorageDataProvider> open()
    {
        return std::make_unique<SharedPreferencesStorageDataProvider>(credentials, path());
    }

private slots:
    void initTestCase()
    {
        // As the application itself does at start-up.
        ProcessSignals::ignoreFileSizeLimitSignal();
        QStandardPaths::setTestModeEnabled(true);
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    void cleanupTestCase() { Logger::setSink({}); }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        credentials = std::make_shared<FakeCredentialStore>();
        logLines.clear();
    }

    void freshStore_answersAbsentValues()
    {
        auto store = open();
        QCOMPARE(waitOrThrow(store->getMeasurementSeries()).has_value(), false);
        QVERIFY(waitOrThrow(store->getMeasurementColumns()).isEmpty());
        QVERIFY(waitOrThrow(store->getMeasurementLogColumns()).isEmpty());
        QCOMPARE(waitOrThrow(store->getPreviousUserId()), std::nullopt);
        QVERIFY(waitOrThrow(store->getOnboardedUserIds()).isEmpty());
        QCOMPARE(waitOrThrow(store->isAnonymousUserOnboarded()), false);
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::nullopt);
        QCOMPARE(waitOrThrow(store->getAuthToken()), std::nullopt);
        QVERIFY(waitOrThrow(store->getPartners(0, 20)).first.isEmpty());
        // Reading creates no file.
        QVERIFY(!QFile::exists(path()));
    }

    void everyValue_survivesARestart()
    {
        const MeasurementSeries series = sampleSeries(2, 3);
        {
            auto store = open();
            MeasurementSeries named = series;
            named.id = QStringLiteral("cloud-1");
            waitOrThrow(store->saveMeasurementSeries(named));
            waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::start, MeasurementColumn::sensor}));
            waitOrThrow(
                store->saveMeasurementLogColumns({MeasurementLogColumn::atro, MeasurementLogColumn::pos}));
            waitOrThrow(store->savePreviousUserId(QStringLiteral("user-1")));
            waitOrThrow(store->saveOnboardedUserId(QStringLiteral("a")));
            waitOrThrow(store->saveOnboardedUserId(QStringLiteral("b")));
            waitOrThrow(store->saveOnboardedUserId(QStringLiteral("a")));
            waitOrThrow(store->setAnonymousUserOnboarded());
            waitOrThrow(store->saveLastUsedBaudRate(19200));
        }
        auto store = open();
        const auto restored = waitOrThrow(store->getMeasurementSeries());
        QVERIFY(restored.has_value());
        QCOMPARE(restored->id, std::optional<QString>(QStringLiteral("cloud-1")));
        QCOMPARE(restored->measurements.size(), 2);
        QCOMPARE(restored->measurements[1].serialNumber, series.measurements[1].serialNumber);
        QCOMPARE(restored->measurements[1].startDateTime, series.measurements[1].startDateTime);
        QCOMPARE(restored->measurements[1].logs, series.measurements[1].logs);
        QCOMPARE(waitOrThrow(store->getMeasurementColumns()),
                 (QList<MeasurementColumn> {MeasurementColumn::start, MeasurementColumn::sensor}));
        QCOMPARE(waitOrThrow(store->getMeasurementLogColumns()),
                 (QList<MeasurementLogColumn> {MeasurementLogColumn::atro, MeasurementLogColumn::pos}));
        QCOMPARE(waitOrThrow(store->getPreviousUserId()), std::optional<QString>(QStringLiteral("user-1")));
        QCOMPARE(waitOrThrow(store->getOnboardedUserIds()),
                 (QList<QString> {QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(waitOrThrow(store->isAnonymousUserOnboarded()), true);
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(19200));

        // The file holds the documented keys and kinds.
        const Json file = readFileJson(path());
        QVERIFY(file["measurement_series"].is_object());
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(2));
        QVERIFY(file["measurement_columns"] == Json::parse("[\"start\",\"sensor\"]"));
        QVERIFY(file["onboarded_user_ids"] == Json::parse("[\"a\",\"b\"]"));
        QVERIFY(file["anonymous_user_onboarded"] == Json(true));
        QVERIFY(file["last_used_baud_rate"] == Json(19200));

        waitOrThrow(store->clearMeasurementSeries());
        waitOrThrow(store->clearMeasurementColumns());
        waitOrThrow(store->clearMeasurementLogColumns());
        QCOMPARE(waitOrThrow(open()->getMeasurementSeries()).has_value(), false);
        QVERIFY(waitOrThrow(open()->getMeasurementColumns()).isEmpty());
        QVERIFY(!readFileJson(path()).contains("measurement_log_columns"));
        QCOMPARE(waitOrThrow(open()->getLastUsedBaudRate()), std::optional<int>(19200));
    }

    void unreadableValue_isRemovedAndAnsweredAbsent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<AbsentCheck>("readsAbsent");

        const AbsentCheck series
            = [](StorageDataProvider &s) { return !waitOrThrow(s.getMeasurementSeries()); };
        const AbsentCheck columns
            = [](StorageDataProvider &s) { return waitOrThrow(s.getMeasurementColumns()).isEmpty(); };
        const AbsentCheck logColumns
            = [](StorageDataProvider &s) { return waitOrThrow(s.getMeasurementLogColumns()).isEmpty(); };
        const AbsentCheck partners
            = [](StorageDataProvider &s) { return waitOrThrow(s.getPartners(0, 20)).first.isEmpty(); };
        const AbsentCheck baudRate
            = [](StorageDataProvider &s) { return !waitOrThrow(s.getLastUsedBaudRate()); };
        const AbsentCheck onboarded
            = [](StorageDataProvider &s) { return !waitOrThrow(s.isAnonymousUserOnboarded()); };
        const AbsentCheck userIds
            = [](StorageDataProvider &s) { return waitOrThrow(s.getOnboardedUserIds()).isEmpty(); };

        QTest::newRow("series text that is no JSON")
            << "measurement_series" << QByteArray("\"{not json\"") << series;
        QTest::newRow("series of the wrong shape")
            << "measurement_series" << QByteArray("\"[1,2]\"") << series;
        QTest::newRow("series with an unknown unit")
            << "measurement_series"
            << QByteArray("\"{\\\"id\\\":null,\\\"name\\\":null,\\\"measurements\\\":[{\\\"serialNumber\\\":"
                          "\\\"1\\\",\\\"additionalData\\\":null,"
                          "\\\"calibration\\\":\\\"c\\\",\\\"sensor\\\":\\\"s\\\",\\\"startDateTime\\\":"
                          "\\\"2024-05-13T10:00:00.000Z\\\","
                          "\\\"endDateTime\\\":\\\"2024-05-13T10:00:00.000Z\\\",\\\"logs\\\":[{\\\"logNr\\\":"
                          "1,\\\"timestamp\\\":null,"
                          "\\\"moisture\\\":1.0,\\\"moistureUnit\\\":\\\"kg/m³ "
                          "A\\\",\\\"temperature\\\":2.0,\\\"temperatureUnit\\\":\\\"°C\\\","
                          "\\\"bulk\\\":null,\\\"bulkUnit\\\":null,\\\"atro\\\":null,\\\"atroUnit\\\":null}],"
                          "\\\"partnerId\\\":null,"
                          "\\\"partnerName\\\":null,\\\"imagePath\\\":null,\\\"imageId\\\":null}]}\"")
            << series;
        QTest::newRow("series object without measurements")
            << "measurement_series" << QByteArray("{\"id\":null}") << series;
        QTest::newRow("column that names nothing")
            << "measurement_columns" << QByteArray("[\"start\",\"colour\"]") << columns;
        QTest::newRow("columns that are no list")
            << "measurement_columns" << QByteArray("\"start\"") << columns;
        QTest::newRow("log column that is no text")
            << "measurement_log_columns" << QByteArray("[\"pos\",3]") << logColumns;
        QTest::newRow("partners that are no JSON") << "partners" << QByteArray("\"[{\"") << partners;
        QTest::newRow("partner without id")
            << "partners" << QByteArray("\"[{\\\"name\\\":\\\"A\\\"}]\"") << partners;
        QTest::newRow("baud rate as text") << "last_used_baud_rate" << QByteArray("\"9600\"") << baudRate;
        QTest::newRow("flag as number") << "anonymous_user_onboarded" << QByteArray("1") << onboarded;
        QTest::newRow("user ids as object") << "onboarded_user_ids" << QByteArray("{\"a\":1}") << userIds;
    }
    void unreadableValue_isRemovedAndAnsweredAbsent()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(AbsentCheck, readsAbsent);

        writeFile(path(), "{\"" + key.toUtf8() + "\":" + stored + ",\"authenticated_user_id\":\"kept\"}");
        auto store = open();
        QVERIFY(readsAbsent(*store));

        const Json file = readFileJson(path());
        QVERIFY(file.is_object());
        QVERIFY(!file.contains(key.toStdString()));
        // Nothing else is lost, and the unreadable value itself is kept aside, named in the log.
        QVERIFY(file["authenticated_user_id"] == Json("kept"));
        const QString aside = asideOf(dir->path(), key);
        QVERIFY(!aside.isEmpty());
        QVERIFY(readFileJson(dir->filePath(aside)) == Json::parse(stored.toStdString()));
        QVERIFY(logLines.join('\n').contains(
            QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2")
                .arg(key, dir->filePath(aside))));
        // A second read is a plain absent value.
        QVERIFY(readsAbsent(*open()));
    }

    void series_survivesWritesOfOtherKeys_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("written before the series was read") << false;
        QTest::newRow("written after the series was read") << true;
    }
    void series_survivesWritesOfOtherKeys()
    {
        QFETCH(bool, readFirst);
        waitOrThrow(open()->saveMeasurementSeries(sampleSeries(3, 2)));
        auto store = open();
        if (readFirst) {
            const auto first = waitOrThrow(store->getMeasurementSeries());
            const auto second = waitOrThrow(store->getMeasurementSeries());
            QCOMPARE(second->measurements.size(), 3);
            // Every read makes new ids.
            QVERIFY(first->measurements[0].id != second->measurements[0].id);
        }
        waitOrThrow(store->saveLastUsedBaudRate(1200));
        const auto restored = waitOrThrow(open()->getMeasurementSeries());
        QVERIFY(restored);
        QCOMPARE(restored->measurements.size(), 3);
        QCOMPARE(restored->measurements[2].logs, sampleSeries(3, 2).measurements[2].logs);
        QCOMPARE(waitOrThrow(open()->getLastUsedBaudRate()), std::optional<int>(1200));
    }

    // A series file read directly keeps the text a JSON tree would give it when another key is
    // written before the series is read.
    void seriesInTheFile_isWrittenBackAsItsTree_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("as written") << QByteArray() << QByteArray();
        QTest::newRow("logs out of order") << QByteArray("\"logNr\":1,") << QByteArray("\"logNr\":9,");
        QTest::newRow("whole number") << QByteArray("\"moisture\":11.5") << QByteArray("\"moisture\":11");
        QTest::newRow("white space") << QByteArray("\"logNr\":1,") << QByteArray("\"logNr\" : 1 ,");
    }
    void seriesInTheFile_isWrittenBackAsItsTree()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QByteArray series = sampleSeries(2, 2).toJson().toUtf8();
        if (!from.isEmpty()) {
            QVERIFY(series.contains(from));
            series.replace(series.indexOf(from), from.size(), to);
        }
        writeFile(path(), "{\"measurement_series\":" + series + ",\"authenticated_user_id\":\"u\"}");
        const std::string tree = Json::parse(series.toStdString()).dump();

        waitOrThrow(open()->saveLastUsedBaudRate(1200));
        const Json file = readFileJson(path());
        QCOMPARE(QString::fromStdString(file["measurement_series"].dump()), QString::fromStdString(tree));
        QVERIFY(file["authenticated_user_id"] == Json("u"));
        QVERIFY(file["last_used_baud_rate"] == Json(1200));

        const auto read = waitOrThrow(open()->getMeasurementSeries());
        QVERIFY(read);
        MeasurementSeries expected = MeasurementSeries::fromMap(Json::parse(tree));
        for (qsizetype i = 0; i < expected.measurements.size(); ++i) {
            expected.measurements[i].id = read->measurements[i].id;
        }
        QCOMPARE(read->measurements, expected.measurements);
    }

    void seriesStoredAsText_isRead()
    {
        const std::string text = sampleSeries(2).toMap().dump();
        writeFile(path(), QByteArray::fromStdString(Json {{"measurement_series", text}}.dump()));
        const auto series = waitOrThrow(open()->getMeasurementSeries());
        QVERIFY(series);
        QCOMPARE(series->measurements.size(), 2);
    }

    void unreadableFile_isKeptAsideAndTheStoreStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON at all") << QByteArray("\x00\xff garbage", 10);
        QTest::newRow("JSON but no object") << QByteArray("[\"measurement_series\"]");
    }
    void unreadableFile_isKeptAsideAndTheStoreStartsEmpty()
    {
        QFETCH(QByteArray, content);
        writeFile(path(), content);

        auto store = open();
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::nullopt);

        const QStringList aside
            = QDir(dir->path()).entryList({QStringLiteral("preferences.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QVERIFY(logLines.join('\n').contains(aside.first()));

        waitOrThrow(store->saveLastUsedBaudRate(4800));
        QCOMPARE(waitOrThrow(open()->getLastUsedBaudRate()), std::optional<int>(4800));
    }

    void writes_areAppliedInCallOrder()
    {
        auto store = open();
        // Started one after the other without waiting in between.
        auto first = store->saveLastUsedBaudRate(1200);
        auto second = store->saveLastUsedBaudRate(2400);
        auto third = store->saveMeasurementColumns({MeasurementColumn::end});
        auto fourth = store->clearMeasurementColumns();
        waitOrThrow(std::move(first));
        waitOrThrow(std::move(second));
        waitOrThrow(std::move(third));
        waitOrThrow(std::move(fourth));
        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(2400));
        QVERIFY(!file.contains("measurement_columns"));
    }

    // One log of one of 30 stored measurements has a unit that does not exist: the other 29 are
    // read, the stored value is kept aside as it was, and the readable ones replace it, so that
    // only the first read reports what was left out.
    void seriesWithOneUnreadableLog_keepsTheReadableMeasurements()
    {
        const QByteArray series = seriesWithFurlong(30, 12);
        writeFile(path(), "{\"measurement_series\":" + series + ",\"last_used_baud_rate\":9600}");

        const StoredMeasurementSeries read = waitOrThrow(open()->readMeasurementSeries());
        QVERIFY(read.incomplete);
        QVERIFY(read.series);
        QCOMPARE(read.series->measurements.size(), 29);
        QCOMPARE(serialNumbers(*read.series).contains(QStringLiteral("SN12")), false);
        QCOMPARE(read.series->measurements[12].serialNumber, QStringLiteral("SN13"));
        QCOMPARE(read.series->measurements[12].logs, sampleMeasurement(13, 2).logs);

        const QString aside = asideOf(dir->path(), QStringLiteral("measurement_series"));
        QVERIFY(!aside.isEmpty());
        const Json kept = readFileJson(dir->filePath(aside));
        QVERIFY(kept == Json::parse(series.toStdString()));
        QVERIFY(logLines.join('\n').contains(
            QStringLiteral("Left out 1 unreadable stored measurement(s) of \"measurement_series\", kept the "
                           "stored value as %1, error: measurement 13: ")
                .arg(dir->filePath(aside))));

        const Json file = readFileJson(path());
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(29));
        QVERIFY(file["last_used_baud_rate"] == Json(9600));
        const StoredMeasurementSeries again = waitOrThrow(open()->readMeasurementSeries());
        QVERIFY(!again.incomplete);
        QCOMPARE(again.series->measurements.size(), 29);
    }

    // When the readable part cannot be stored (a read-only folder), it is answered all the same,
    // and the copy kept aside is written before the next write replaces the stored value.
    void readablePartNotStored_copyKeptAsideGoesWithTheNextWrite()
    {
        const QByteArray series = seriesWithFurlong(3, 0);
        writeFile(path(), "{\"measurement_series\":" + series + "}");
        auto store = open();
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::nullopt); // the file is read

        {
            testsupport::ReadOnlyFolder readOnly(dir->path());
            if (!readOnly.isReadOnly()) {
                QSKIP("This file system cannot make a folder read-only for this user");
            }
            const StoredMeasurementSeries read = waitOrThrow(store->readMeasurementSeries());
            QVERIFY(read.incomplete);
            QCOMPARE(read.series->measurements.size(), 2);
            QVERIFY(asideOf(dir->path(), QStringLiteral("measurement_series")).isEmpty());
            QVERIFY(logLines.join('\n').contains(
                QStringLiteral("Error while storing the readable part of the stored measurement series")));
        }

        MeasurementSeries shown = sampleSeries(2, 2);
        waitOrThrow(store->saveMeasurementSeries(shown));
        const QString aside = asideOf(dir->path(), QStringLiteral("measurement_series"));
        QVERIFY(!aside.isEmpty());
        QVERIFY(readFileJson(dir->filePath(aside)) == Json::parse(series.toStdString()));
        QCOMPARE(readFileJson(path())["measurement_series"]["measurements"].size(), std::size_t(2));
    }

    // The writer is held at its first write; the three changes that follow while it waits
    // go in one second write, in call order, and each caller hears when its change is on disk.
    void queuedChanges_areWrittenTogetherByTheNextWrite()
    {
        auto store = open();
        const auto writer = HeldWriter::holding(*store);
        const auto guard = qScopeGuard([writer] { writer->release(); });
        auto first = store->saveMeasurementSeries(sampleSeries(3, 2));
        auto second = store->saveLastUsedBaudRate(1200);
        auto third = store->saveMeasurementColumns({MeasurementColumn::end});
        auto fourth = store->saveLastUsedBaudRate(2400);
        // Answered from memory at once; nothing is on disk yet.
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(2400));
        QVERIFY(!QFile::exists(path()));

        writer->release();
        waitOrThrow(std::move(first));
        waitOrThrow(std::move(second));
        waitOrThrow(std::move(third));
        waitOrThrow(std::move(fourth));
        QCOMPARE(writer->writes.load(), 2);
        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(2400));
        QVERIFY(file["measurement_columns"] == Json::parse("[\"end\"]"));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(3));
        // Written in the form the reader reads directly.
        QCOMPARE(waitOrThrow(open()->getMeasurementSeries())->measurements.size(), 3);
    }

    // A write that fails reaches every caller it served and undoes their changes in memory;
    // changes queued behind it stay and are written next (or fail with it).
    void failedWrite_reachesEveryCallerItServed_data()
    {
        QTest::addColumn<bool>("nextWriteWorks");
        QTest::newRow("next write works") << true;
        QTest::newRow("next write fails too") << false;
    }
    void failedWrite_reachesEveryCallerItServed()
    {
        QFETCH(bool, nextWriteWorks);
        auto store = open();
        waitOrThrow(store->saveLastUsedBaudRate(9600));
        waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::start}));
        // A folder in place of the file makes writes fail until it is gone.
        QVERIFY(QFile::remove(path()));
        QVERIFY(QDir().mkpath(path()));
        const auto writer = HeldWriter::holding(*store);
        const auto guard = qScopeGuard([writer] { writer->release(); });
        const QString blocked = path();
        if (nextWriteWorks) {
            writer->onLater = [blocked] { QDir(blocked).removeRecursively(); };
        }

        auto failing = store->saveLastUsedBaudRate(115200);
        auto columns = store->saveMeasurementColumns({MeasurementColumn::end});
        auto rate = store->saveLastUsedBaudRate(2400);
        writer->release();
        QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(std::move(failing)));
        if (nextWriteWorks) {
            waitOrThrow(std::move(columns));
            waitOrThrow(std::move(rate));
            QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(2400));
            QCOMPARE(waitOrThrow(open()->getLastUsedBaudRate()), std::optional<int>(2400));
            QCOMPARE(waitOrThrow(open()->getMeasurementColumns()),
                     QList<MeasurementColumn> {MeasurementColumn::end});
        } else {
            QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(std::move(columns)));
            QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(std::move(rate)));
            // Memory answers what the file held.
            QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));
            QCOMPARE(waitOrThrow(store->getMeasurementColumns()),
                     QList<MeasurementColumn> {MeasurementColumn::start});
        }
        QCOMPARE(writer->writes.load(), 2);
    }

    // Changes whose callers never waited are on disk once flush() returns (at quit) or the
    // store is gone, without the event loop running in between.
    void flushAndDestruction_writeWhatIsQueued_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("flush") << false;
        QTest::newRow("destruction") << true;
    }
    void flushAndDestruction_writeWhatIsQueued()
    {
        QFETCH(bool, destroy);
        auto store = open();
        auto series = store->saveMeasurementSeries(sampleSeries(2, 2));
        auto rate = store->saveLastUsedBaudRate(57600);
        auto columns = store->saveMeasurementColumns({MeasurementColumn::sensor});
        if (destroy) {
            store.reset();
        } else {
            store->flush();
        }
        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(57600));
        QVERIFY(file["measurement_columns"] == Json::parse("[\"sensor\"]"));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(2));
        // The callers still hear of it.
        waitOrThrow(std::move(series));
        waitOrThrow(std::move(rate));
        waitOrThrow(std::move(columns));
    }

    void failedWrite_reachesTheCallerAndKeepsTheOldValue()
    {
        auto store = open();
        waitOrThrow(store->saveLastUsedBaudRate(9600));
        // A folder in place of the file's temporary sibling makes every further write fail.
        QVERIFY(QFile::remove(path()));
        QVERIFY(QDir().mkpath(path()));
        QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(store->saveLastUsedBaudRate(115200)));
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));
    }

    void storedImagePath_isUsedOnlyInsideTheImageFolder_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("file read whole") << false;
        QTest::newRow("file recovered") << true;
    }
    void storedImagePath_isUsedOnlyInsideTheImageFolder()
    {
        QFETCH(bool, damaged);
        MeasurementSeries series = sampleSeries(3, 1);
        const QString inside = ImageFiles::applicationImageFolder() + QStringLiteral("/a.png");
        series.measurements[0].imagePath = inside;
        series.measurements[1].imagePath = dir->filePath(QStringLiteral("elsewhere.png"));
        series.measurements[2].imagePath
            = ImageFiles::applicationImageFolder() + QStringLiteral("/../../secret");
        waitOrThrow(open()->saveMeasurementSeries(series));
        if (damaged) {
            // Cut right after the last measurement: all three are recovered.
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            file.close();
            QVERIFY(bytes.endsWith("}]}}"));
            bytes.chop(3);
            writeFile(path(), bytes);
        }

        const StoredMeasurementSeries stored = waitOrThrow(open()->readMeasurementSeries());
        QCOMPARE(!stored.damagedFilePath.isEmpty(), damaged);
        const std::optional<MeasurementSeries> &restored = stored.series;
        QVERIFY(restored);
        QCOMPARE(restored->measurements.size(), 3);
        QCOMPARE(restored->measurements[0].imagePath, std::optional<QString>(inside));
        QCOMPARE(restored->measurements[1].imagePath, std::nullopt);
        QCOMPARE(restored->measurements[2].imagePath, std::nullopt);
        QVERIFY(logLines.join('\n').contains(QStringLiteral("outside the application's image folder")));
    }

    void authToken_livesInTheCredentialStoreOnly()
    {
        auto store = open();
        TokenData token;
        token.accessToken = QStringLiteral("secret-access");
        token.refreshToken = QStringLiteral("secret-refresh");
        waitOrThrow(store->saveAuthToken(token));
        waitOrThrow(store->saveLastUsedBaudRate(9600));

        QVERIFY(credentials->entries.contains(QStringLiteral("auth_token")));
        QCOMPARE(waitOrThrow(open()->getAuthToken()), std::optional<TokenData>(token));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));

        waitOrThrow(store->clearAuthToken());
        QCOMPARE(waitOrThrow(store->getAuthToken()), std::nullopt);
    }

    void unreadableAuthToken_isRemovedWithoutLoggingIt()
    {
        credentials->entries.insert(QStringLiteral("auth_token"),
                                    QStringLiteral("{\"accessToken\":secret-garbage"));
        QCOMPARE(waitOrThrow(open()->getAuthToken()), std::nullopt);
        QVERIFY(!credentials->entries.contains(QStringLiteral("auth_token")));
        QVERIFY(!logLines.join('\n').contains(QStringLiteral("secret")));
    }

    void credentialStoreFailure_reachesTheCaller()
    {
        credentials->failing = true;
        auto store = open();
        QVERIFY_THROWS_EXCEPTION(CredentialStoreException, waitOrThrow(store->getAuthToken()));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreException, waitOrThrow(store->saveAuthToken(TokenData {})));
    }

    void localPartners_createUpdateDelete()
    {
        auto store = open();
        const Partner first = waitOrThrow(
            store->createPartner({.name = QStringLiteral("Mill"), .type = PartnerType::supplier}));
        QVERIFY(!QUuid::fromString(first.id).isNull());
        QCOMPARE(QUuid::fromString(first.id).version(), QUuid::Random);
        const Partner second = waitOrThrow(
            store->createPartner({.city = QStringLiteral("Graz"), .name = QStringLiteral("Yard")}));

        // Page and size are not used: every partner, next page 0, last page.
        auto [partners, page] = waitOrThrow(open()->getPartners(3, 20));
        QCOMPARE(page, (PageInfo {0, true}));
        QCOMPARE(partners.size(), 2);
        QCOMPARE(partners[0].id, first.id);
        QCOMPARE(partners[0].type, std::optional<PartnerType>(PartnerType::supplier));
        QCOMPARE(partners[1].city, std::optional<QString>(QStringLiteral("Graz")));

        // An unknown id is not found, and nothing is stored.
        const QByteArray before = readFileJson(path()).dump().c_str();
        QVERIFY_THROWS_EXCEPTION(
            NotFoundException,
            waitOrThrow(store->updatePartner({.id = QStringLiteral("nope"), .name = QStringLiteral("X")})));
        QCOMPARE(QByteArray(readFileJson(path()).dump().c_str()), before);
        QCOMPARE(waitOrThrow(store->getPartners(0, 20)).first.size(), 2);

        // A known id is replaced in place.
        waitOrThrow(store->updatePartner({.id = first.id, .name = QStringLiteral("Mill 2")}));
        partners = waitOrThrow(open()->getPartners(0, 20)).first;
        QCOMPARE(partners[0].id, first.id);
        QCOMPARE(partners[0].name, std::optional<QString>(QStringLiteral("Mill 2")));
        QCOMPARE(partners[0].type, std::nullopt);
        QCOMPARE(partners[1].id, second.id);

        waitOrThrow(store->deletePartner(first.id));
        partners = waitOrThrow(open()->getPartners(0, 20)).first;
        QCOMPARE(partners.size(), 1);
        QCOMPARE(partners[0].id, second.id);

        waitOrThrow(store->clearPartners());
        QVERIFY(!readFileJson(path()).contains("partners"));
    }

    void storedPartnerType_readsByItsRestText()
    {
        writeFile(path(),
                  "{\"partners\":\"[{\\\"id\\\":\\\"1\\\",\\\"user\\\":null,\\\"type\\\":\\\"SUPPLIER\\\"},"
                  "{\\\"id\\\":\\\"2\\\",\\\"type\\\":\\\"supplier\\\"},{\\\"id\\\":\\\"3\\\",\\\"type\\\":"
                  "null}]\"}");
        const auto partners = waitOrThrow(open()->getPartners(0, 2147483647)).first;
        QCOMPARE(partners.size(), 3);
        QCOMPARE(partners[0].type, std::optional<PartnerType>(PartnerType::supplier));
        QCOMPARE(partners[1].type, std::nullopt);
        QCOMPARE(partners[2].type, std::nullopt);
    }

    // With no list stored, the list becomes the one partner, as given.
    void updatePartner_withNothingStored_storesTheOnePartner()
    {
        auto store = open();
        const Partner answered
            = waitOrThrow(store->updatePartner({.id = QStringLiteral("p1"), .name = QStringLiteral("Mill")}));
        QCOMPARE(answered.id, QStringLiteral("p1"));
        const auto partners = waitOrThrow(open()->getPartners(0, 20)).first;
        QCOMPARE(partners.size(), 1);
        QCOMPARE(partners[0].id, QStringLiteral("p1"));
        QCOMPARE(partners[0].name, std::optional<QString>(QStringLiteral("Mill")));
    }

    void partnerOwner_isStoredWithItsRoleName()
    {
        writeFile(path(),
                  "{\"partners\":\"[{\\\"id\\\":\\\"1\\\",\\\"user\\\":{\\\"id\\\":\\\"u\\\","
                  "\\\"active\\\":true,\\\"email\\\":\\\"e\\\",\\\"role\\\":\\\"ADMIN\\\","
                  "\\\"tenantId\\\":\\\"t\\\",\\\"tenantName\\\":\\\"n\\\"}}]\"}");
        auto store = open();
        const auto partners = waitOrThrow(store->getPartners(0, 20)).first;
        QCOMPARE(partners.size(), 1);
        QVERIFY(partners[0].user.has_value());
        QCOMPARE(partners[0].user->role(), trovix::api::UserRoleEnum::ADMIN);
        // Written back with the role's name, not its wire text.
        waitOrThrow(store->updatePartner({.id = QStringLiteral("1"), .name = QStringLiteral("N")}));
        const Json stored = Json::parse(readFileJson(path())["partners"].get<std::string>());
        QVERIFY(stored[0]["user"].is_null());
        QCOMPARE(QString::fromStdString(
                     Partner::fromMap(Json::parse("{\"id\":\"1\",\"user\":{\"id\":\"u\",\"active\":true,"
                                                  "\"email\":\"e\",\"role\":\"USER\","
                                                  "\"tenantId\":\"t\",\"tenantName\":\"n\"}}"))
                         .toMap()["user"]["role"]
                         .get<std::string>()),
                 QStringLiteral("USER"));
    }

    void partnerChange_overAnUnreadableList_replacesIt()
    {
        writeFile(path(), "{\"partners\":\"not json\"}");
        auto store = open();
        const Partner created = waitOrThrow(store->createPartner({.name = QStringLiteral("New")}));
        QVERIFY(readFileJson(dir->filePath(asideOf(dir->path(), QStringLiteral("partners"))))
                == Json("not json"));
        auto partners = waitOrThrow(store->getPartners(0, 20)).first;
        QCOMPARE(partners.size(), 1);
        QCOMPARE(partners[0].id, created.id);

        // An update over an unreadable list replaces it by the one partner, and says so once.
        writeFile(path(), "{\"partners\":\"broken\"}");
        logLines.clear();
        const Partner updated = waitOrThrow(
            open()->updatePartner({.id = QStringLiteral("p9"), .name = QStringLiteral("Kept")}));
        QCOMPARE(updated.id, QStringLiteral("p9"));
        partners = waitOrThrow(open()->getPartners(0, 20)).first;
        QCOMPARE(partners.size(), 1);
        QCOMPARE(partners[0].id, QStringLiteral("p9"));
        QCOMPARE(partners[0].name, std::optional<QString>(QStringLiteral("Kept")));
        QCOMPARE(logLines.filter(QStringLiteral("Replaced unreadable stored partner list")).size(), 1);

        // A deletion over an unreadable list removes it.
        writeFile(path(), "{\"partners\":\"not json\"}");
        waitOrThrow(open()->deletePartner(QStringLiteral("x")));
        QVERIFY(!readFileJson(path()).contains("partners"));
    }

    // The list a store keeps once read follows every change at once: an edit, an addition, a
    // deletion, a write that failed and was undone, and a list cleared and made anew.
    void keptPartnerList_followsEveryChange()
    {
        writeFile(path(), fileWithPartners(3));
        auto store = open();
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first),
                 QStringList({"Partner 1", "Partner 2", "Partner 3"}));

        waitOrThrow(store->updatePartner({.id = QStringLiteral("p2"), .name = QStringLiteral("Mill")}));
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first),
                 QStringList({"Partner 1", "Mill", "Partner 3"}));
        const Partner added = waitOrThrow(store->createPartner({.name = QStringLiteral("Yard")}));
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first),
                 QStringList({"Partner 1", "Mill", "Partner 3", "Yard"}));
        waitOrThrow(store->deletePartner(QStringLiteral("p1")));
        const QList<Partner> kept = waitOrThrow(store->getPartners(0, 20)).first;
        QCOMPARE(partnerNames(kept), QStringList({"Mill", "Partner 3", "Yard"}));
        QCOMPARE(kept.last().id, added.id);
        // What the store answers is what the file holds.
        QCOMPARE(partnerNames(waitOrThrow(open()->getPartners(0, 20)).first), partnerNames(kept));

        waitOrThrow(store->clearPartners());
        QVERIFY(waitOrThrow(store->getPartners(0, 20)).first.isEmpty());
        const Partner again = waitOrThrow(store->createPartner({.name = QStringLiteral("Again")}));
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first), QStringList({"Again"}));

        // A folder in place of the file's temporary sibling makes every further write fail: the
        // change is undone, and the list answered is the one stored before it.
        QVERIFY(QFile::remove(path()));
        QVERIFY(QDir().mkpath(path()));
        QVERIFY_THROWS_EXCEPTION(StorageException,
                                 waitOrThrow(store->createPartner({.name = QStringLiteral("Lost")})));
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first), QStringList({"Again"}));
        QVERIFY_THROWS_EXCEPTION(
            StorageException,
            waitOrThrow(store->updatePartner({.id = again.id, .name = QStringLiteral("Lost")})));
        QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(store->clearPartners()));
        QCOMPARE(partnerNames(waitOrThrow(store->getPartners(0, 20)).first), QStringList({"Again"}));
    }

    // Changes asked for while a long stored list is still being read are all kept, in call
    // order, and a read asked for meanwhile answers a whole list.
    void changesWhileTheListIsRead_areAllKept()
    {
        writeFile(path(), fileWithPartners(3000));
        auto store = open();
        QCoro::Task<std::pair<QList<Partner>, PageInfo>> reading = store->getPartners(0, 20);
        QCoro::Task<Partner> first = store->createPartner({.name = QStringLiteral("First")});
        QCoro::Task<Partner> second = store->createPartner({.name = QStringLiteral("Second")});
        QCoro::Task<Partner> renamed
            = store->updatePartner({.id = QStringLiteral("p3000"), .name = QStringLiteral("Renamed")});
        QCoro::Task<> removed = store->deletePartner(QStringLiteral("p1"));
        const qsizetype read = waitOrThrow(std::move(reading)).first.size();
        QVERIFY(read >= 3000 && read <= 3002);
        waitOrThrow(std::move(first));
        waitOrThrow(std::move(second));
        waitOrThrow(std::move(renamed));
        waitOrThrow(std::move(removed));

        for (const auto &answer :
             {waitOrThrow(store->getPartners(0, 20)).first, waitOrThrow(open()->getPartners(0, 20)).first}) {
            const QStringList names = partnerNames(answer);
            QCOMPARE(names.size(), 3001);
            QCOMPARE(names.first(), QStringLiteral("Partner 2"));
            QCOMPARE(names.mid(2997), QStringList({"Partner 2999", "Renamed", "First", "Second"}));
        }
    }

    // A store closed while it reads its partners answers the read with an error and touches
    // nothing of itself afterwards.
    void storeClosedWhileTheListIsRead_failsTheRead()
    {
        writeFile(path(), fileWithPartners(3000));
        auto store = open();
        QCoro::Task<std::pair<QList<Partner>, PageInfo>> reading = store->getPartners(0, 20);
        QCoro::Task<Partner> creating = store->createPartner({.name = QStringLiteral("New")});
        store.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitOrThrow(std::move(reading)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitOrThrow(std::move(creating)));
        QCOMPARE(waitOrThrow(open()->getPartners(0, 20)).first.size(), 3000);
    }

    // A file in the store's own form has its partner list read with the store's load, beside the
    // series: a read while the series is still being read answers the whole list, and once the
    // store is in, the list is answered at once, without a further read. An edit made before
    // the series is in is kept.
    void partnerList_isReadWithTheStore()
    {
        writeFile(path(), fileWithPartners(3000));
        waitOrThrow(open()->saveMeasurementSeries(sampleSeries(200, 2)));
        {
            auto store = open();
            auto loader = HeldLoader::holding(*store);
            auto guard = qScopeGuard([&] { loader->release(); });
            auto reading = store->getPartners(0, 20);
            QTRY_VERIFY(reading.isReady());
            QCOMPARE(waitOrThrow(std::move(reading)).first.size(), 3000);
            QVERIFY(!loader->released);
            auto renamed
                = store->updatePartner({.id = QStringLiteral("p3000"), .name = QStringLiteral("Renamed")});
            loader->release();
            QCOMPARE(waitOrThrow(std::move(renamed)).name, std::optional<QString>(QStringLiteral("Renamed")));
        }

        auto store = open();
        QCOMPARE(waitOrThrow(store->readMeasurementSeries()).series->measurements.size(), 200);
        auto answer = store->getPartners(0, 20);
        QVERIFY(answer.isReady());
        const QStringList names = partnerNames(waitOrThrow(std::move(answer)).first);
        QCOMPARE(names.size(), 3000);
        QCOMPARE(names.mid(2998), QStringList({"Partner 2999", "Renamed"}));
    }

    // A store closed while its load reads the partner list beside the series waits for both and
    // answers the calls that waited from them: the list, and an addition that is written.
    void storeClosedWhileItsLoadReadsTheList_answersFromIt()
    {
        writeFile(path(), fileWithPartners(3000));
        waitOrThrow(open()->saveMeasurementSeries(sampleSeries(200, 2)));
        auto store = open();
        QCoro::Task<std::pair<QList<Partner>, PageInfo>> reading = store->getPartners(0, 20);
        QCoro::Task<Partner> creating = store->createPartner({.name = QStringLiteral("New")});
        store.reset();
        QCOMPARE(waitOrThrow(std::move(reading)).first.size(), 3000);
        QCOMPARE(waitOrThrow(std::move(creating)).name, std::optional<QString>(QStringLiteral("New")));
        const QStringList names = partnerNames(waitOrThrow(open()->getPartners(0, 20)).first);
        QCOMPARE(names.size(), 3001);
        QCOMPARE(names.last(), QStringLiteral("New"));
    }

    // An unreadable partner text read with the store's load is handled as when it is read on
    // demand: the list answers empty, the text is kept aside and the series is untouched.
    void unreadablePartnerText_readWithTheStore_isKeptAside()
    {
        writeFile(path(), "{\"partners\":\"not json\"}");
        waitOrThrow(open()->saveMeasurementSeries(sampleSeries(3, 1)));
        auto store = open();
        QVERIFY(waitOrThrow(store->readMeasurementSeries()).series);
        QVERIFY(waitOrThrow(store->getPartners(0, 20)).first.isEmpty());
        QVERIFY(readFileJson(dir->filePath(asideOf(dir->path(), QStringLiteral("partners"))))
                == Json("not json"));
        store.reset();
        const Json file = readFileJson(path());
        QVERIFY(!file.contains("partners"));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(3));
    }

    // The store's own file, damaged in the ways a crash, a disk fault or an editor leaves it,
    // keeps every value that can still be read: the values before the damage, the complete
    // measurements of a series the damage cut short, and from the file the last write replaced
    // what the damaged one no longer holds. The damaged file is kept aside as it was, what was
    // read is written back, and the first read of the series says whether measurements may be
    // missing.
    void damagedFile_keepsWhatCanBeRead_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("withPrevious");
        QTest::addColumn<int>("measurements"); // -1: some, but not all
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<std::optional<int>>("baudRate");
        QTest::addColumn<bool>("incomplete");

        const Damage lastBrace = [](QByteArray bytes) { return bytes.chopped(1); };
        const Damage half = [](QByteArray bytes) { return bytes.left(bytes.size() / 2); };
        const Damage garbage = [](QByteArray bytes) {
            return bytes.replace(bytes.size() * 3 / 5, 12, QByteArray("\x07\xff garbage]}", 12));
        };
        const Damage latin1 = [](QByteArray bytes) {
            return bytes.replace(QByteArray("M\xc3\xbcller"), QByteArray("M\xfcller"));
        };
        const Damage noJson = [](QByteArray) { return QByteArray("\x00\xff not json", 11); };
        const std::optional<int> none;
        const std::optional<int> rate(19200);
        // The previous file is the one the last write replaced (before the baud rate changed).
        const std::optional<int> previousRate(9600);

        // The small values stand before the series: a cut in the series keeps them all.
        QTest::newRow("last brace missing") << lastBrace << false << 20 << true << rate << false;
        QTest::newRow("last brace missing, previous file beside it")
            << lastBrace << true << 20 << true << rate << false;
        QTest::newRow("cut in half") << half << false << -1 << true << rate << true;
        QTest::newRow("random bytes in the series") << garbage << false << -1 << true << rate << true;
        QTest::newRow("one character in Latin-1") << latin1 << false << 20 << true << rate << false;
        QTest::newRow("cut in half, previous file beside it") << half << true << 20 << true << rate << true;
        QTest::newRow("no JSON, previous file beside it")
            << noJson << true << 20 << true << previousRate << true;
    }
    void damagedFile_keepsWhatCanBeRead()
    {
        QFETCH(Damage, damage);
        QFETCH(bool, withPrevious);
        QFETCH(int, measurements);
        QFETCH(bool, onboarded);
        QFETCH(std::optional<int>, baudRate);
        QFETCH(bool, incomplete);

        MeasurementSeries written = sampleSeries(20, 2);
        written.name = QStringLiteral("Müller");
        {
            auto store = open();
            waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::sensor}));
            waitOrThrow(store->saveMeasurementSeries(written));
            waitOrThrow(store->setAnonymousUserOnboarded());
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            waitOrThrow(store->saveLastUsedBaudRate(19200));
        }
        const QString previous = path() + QStringLiteral(".previous");
        if (!withPrevious) {
            QFile::remove(previous);
        }
        const QByteArray damaged = damage(readBytes(path()));
        writeFile(path(), damaged);

        auto store = open();
        const StoredMeasurementSeries read = waitOrThrow(store->readMeasurementSeries());
        QCOMPARE(read.incomplete, incomplete);
        QVERIFY(read.series);
        const qsizetype kept = read.series->measurements.size();
        if (measurements < 0) {
            QVERIFY2(kept > 0 && kept < 20, qPrintable(QString::number(kept)));
        } else {
            QCOMPARE(kept, qsizetype(measurements));
        }
        // Measurements of the file, each whole, in their order.
        qsizetype next = 0;
        for (const Measurement &measurement : read.series->measurements) {
            while (next < written.measurements.size()
                   && written.measurements[next].serialNumber != measurement.serialNumber) {
                ++next;
            }
            QVERIFY(next < written.measurements.size());
            QCOMPARE(measurement.logs, written.measurements[next].logs);
        }
        QCOMPARE(read.series->name, std::optional<QString>(QStringLiteral("Müller")));
        QCOMPARE(waitOrThrow(store->getMeasurementColumns()),
                 onboarded ? QList<MeasurementColumn> {MeasurementColumn::sensor}
                           : QList<MeasurementColumn> {});
        QCOMPARE(waitOrThrow(store->isAnonymousUserOnboarded()), onboarded);
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), baudRate);

        // The damaged file is kept as it was, and named in the log.
        const QStringList aside
            = QDir(dir->path()).entryList({QStringLiteral("preferences.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(dir->filePath(aside.first())), damaged);
        QVERIFY(logLines.join('\n').contains(aside.first()));

        // What was read is in the file again, and the next start reads it without a word.
        store->flush();
        QVERIFY(readFileJson(path()).is_object());
        auto again = open();
        const StoredMeasurementSeries reread = waitOrThrow(again->readMeasurementSeries());
        QVERIFY(!reread.incomplete);
        QCOMPARE(reread.series->measurements.size(), kept);
        QCOMPARE(waitOrThrow(again->isAnonymousUserOnboarded()), onboarded);
    }

    // What the last write removed on purpose (another user's local work) does not come back
    // from the previous file when the file is found damaged after it; what the damage cut off
    // does.
    void damagedFile_bringsBackNothingRemovedOnPurpose_data()
    {
        QTest::addColumn<bool>("clearSeries");
        QTest::newRow("series removed") << true;
        QTest::newRow("columns removed") << false;
    }
    void damagedFile_bringsBackNothingRemovedOnPurpose()
    {
        QFETCH(bool, clearSeries);
        {
            auto store = open();
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(5, 1)));
            waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::sensor}));
            waitOrThrow(store->setAnonymousUserOnboarded());
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            store->flush();
            waitOrThrow(clearSeries ? store->clearMeasurementSeries() : store->clearMeasurementColumns());
        }
        // The file of that last write, damaged within the introduction's mark.
        QByteArray bytes = readBytes(path());
        bytes.replace("\"anonymous_user_onboarded\":true", "\"anonymous_user_onboarded\":trXe");
        writeFile(path(), bytes);

        auto store = open();
        const StoredMeasurementSeries read = waitOrThrow(store->readMeasurementSeries());
        if (clearSeries) {
            QVERIFY(!read.series);
            QCOMPARE(waitOrThrow(store->getMeasurementColumns()),
                     QList<MeasurementColumn> {MeasurementColumn::sensor});
        } else {
            QCOMPARE(read.series->measurements.size(), 5);
            QCOMPARE(waitOrThrow(store->getMeasurementColumns()), QList<MeasurementColumn> {});
        }
        QVERIFY(!read.incomplete);
        QVERIFY(waitOrThrow(store->isAnonymousUserOnboarded()));
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));
    }

    // A file damaged before anything could be read, with no previous file, keeps nothing and
    // says so on the first read.
    void damagedFileWithNothingReadable_saysSo()
    {
        writeFile(path(), QByteArray("{\"measurement_series\":{\"id\":nul"));
        const StoredMeasurementSeries read = waitOrThrow(open()->readMeasurementSeries());
        QVERIFY(!read.series);
        QVERIFY(read.incomplete);
    }

    // A number at the very end of a file cut short may itself be cut ("96" of 9600): it is not
    // taken; whole values before it are.
    void cutFile_takesNoNumberItCannotSeeTheEndOf()
    {
        writeFile(path(), QByteArray("{\"authenticated_user_id\":\"u-1\",\"last_used_baud_rate\":96"));
        auto store = open();
        QCOMPARE(waitOrThrow(store->getPreviousUserId()), std::optional<QString>(QStringLiteral("u-1")));
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::nullopt);
    }

    // Each write keeps the file it replaces beside the store.
    void eachWrite_keepsTheFileItReplaces()
    {
        auto store = open();
        waitOrThrow(store->saveLastUsedBaudRate(1200));
        QVERIFY(!QFile::exists(path() + QStringLiteral(".previous")));
        waitOrThrow(store->saveLastUsedBaudRate(2400));
        QVERIFY(readFileJson(path() + QStringLiteral(".previous"))["last_used_baud_rate"] == Json(1200));
        waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::end}));
        const Json previous = readFileJson(path() + QStringLiteral(".previous"));
        QVERIFY(previous["last_used_baud_rate"] == Json(2400));
        QVERIFY(!previous.contains("measurement_columns"));
        QVERIFY(readFileJson(path())["measurement_columns"] == Json::parse("[\"end\"]"));
    }

    // A value nested far deeper than any record (100,000 lists) used to take the application
    // down at every start. It is refused while the file is read and kept aside as it stood;
    // the other values load, and a refused series reads as none, with a word.
    void deeplyNestedValue_isSetAsideAndTheRestLoads_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("under an unknown key") << QStringLiteral("from_a_later_version");
        QTest::newRow("as the series") << QStringLiteral("measurement_series");
    }
    void deeplyNestedValue_isSetAsideAndTheRestLoads()
    {
        QFETCH(QString, key);
        const QByteArray deep = nestedLists(100000);
        const bool isSeries = key == QStringLiteral("measurement_series");
        const QByteArray series = isSeries ? deep : sampleSeries(3, 2).toJson().toUtf8();
        const QByteArray other = isSeries ? QByteArray() : ",\"" + key.toUtf8() + "\":" + deep;
        writeFile(path(),
                  "{\"measurement_series\":" + series + ",\"anonymous_user_onboarded\":true" + other
                      + ",\"last_used_baud_rate\":9600}");

        auto store = open();
        const StoredMeasurementSeries read = waitOrThrow(store->readMeasurementSeries());
        QCOMPARE(read.incomplete, isSeries);
        QCOMPARE(read.series.has_value(), !isSeries);
        if (!isSeries) {
            QCOMPARE(read.series->measurements.size(), 3);
        }
        QCOMPARE(waitOrThrow(store->isAnonymousUserOnboarded()), true);
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));

        store->flush();
        // Named by the store: after its own key, or else as a value.
        const QString aside = asideOf(dir->path(), isSeries ? key : QStringLiteral("value"));
        QVERIFY(!aside.isEmpty());
        QCOMPARE(readBytes(dir->filePath(aside)), deep);
        QVERIFY(logLines.join('\n').contains(
            QStringLiteral("Removed unreadable stored value \"%1\", kept it as %2")
                .arg(key, dir->filePath(aside))));
        const Json file = readFileJson(path());
        QVERIFY(!file.contains(key.toStdString()));
        QVERIFY(file["last_used_baud_rate"] == Json(9600));
        const StoredMeasurementSeries again = waitOrThrow(open()->readMeasurementSeries());
        QVERIFY(!again.incomplete);
    }

    // A value nested too deep is set aside in a file the store names (time and a counter),
    // whatever its key: a key the file system cannot take as a name stops no save, and makes
    // neither a folder nor a name with a line break.
    void setAsideValue_isNamedByTheStore_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("240 characters") << QByteArray(240, 'k');
        QTest::newRow("a way up") << QByteArray("x/../../escaped");
        QTest::newRow("a folder") << QByteArray("a/b");
        QTest::newRow("a line break") << QByteArray("line\\nbreak");
    }
    void setAsideValue_isNamedByTheStore()
    {
        QFETCH(QByteArray, key);
        const QByteArray deep = nestedLists(40);
        writeFile(path(),
                  "{\"" + key + "\":" + deep + ",\"last_used_baud_rate\":9600,\"measurement_series\":"
                      + sampleSeries(2, 1).toJson().toUtf8() + "}");
        {
            auto store = open();
            QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(1, 1)));
            waitOrThrow(store->saveLastUsedBaudRate(1200));
        }
        auto again = open();
        QCOMPARE(waitOrThrow(again->getLastUsedBaudRate()), std::optional<int>(1200));
        QCOMPARE(waitOrThrow(again->getMeasurementSeries())->measurements.size(), 1);
        // One file beside the store holds the value as it stood; nothing else was made.
        const QStringList names
            = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QStringList aside = names.filter(QStringLiteral("unreadable"));
        QCOMPARE(aside.size(), 1);
        QVERIFY2(aside.first().startsWith(QStringLiteral("preferences.json.value.unreadable-")),
                 qPrintable(aside.first()));
        QCOMPARE(readBytes(dir->filePath(aside.first())), deep);
        for (const QString &name : names) {
            QVERIFY2(QFileInfo(dir->filePath(name)).isFile(), qPrintable(name));
        }
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("escaped"))));
    }

    // A damaged file never undoes a change: every measurement and value it holds whole is kept
    // as it stands there, the previous file gives only what the damage took, and what the
    // damaged file shows deleted stays deleted. Without a previous file the store reads on
    // after the damage at the next whole measurement. Every file is the store's own, damaged at
    // a random place (50 of each kind).
    void randomDamage_keepsEveryUntouchedMeasurement_data()
    {
        QTest::addColumn<storedamage::Damage>("damage");
        QTest::addColumn<bool>("withPrevious");
        QTest::newRow("cut, previous file") << storedamage::Damage::cut << true;
        QTest::newRow("one byte, previous file") << storedamage::Damage::oneByte << true;
        QTest::newRow("512 zeros, previous file") << storedamage::Damage::zeros << true;
        QTest::newRow("cut") << storedamage::Damage::cut << false;
        QTest::newRow("one byte") << storedamage::Damage::oneByte << false;
        QTest::newRow("512 zeros") << storedamage::Damage::zeros << false;
    }
    void randomDamage_keepsEveryUntouchedMeasurement()
    {
        QFETCH(storedamage::Damage, damage);
        QFETCH(bool, withPrevious);
        const storedamage::Counts counts
            = storedamage::damageMany(dir->filePath(QStringLiteral("files")), damage, withPrevious, 50);
        qInfo(
            "%d files: %d of %d untouched measurements kept as they stand, %d deleted brought back (%d more "
            "next to the damage), %d partners lost, %d failures",
            counts.files, counts.untouchedKept, counts.untouched, counts.deletedBack,
            counts.deletedBackNextToDamage, counts.partnerLost, counts.failures);
        QCOMPARE(counts.failures, 0);
        QCOMPARE(counts.untouchedKept, counts.untouched);
        QCOMPARE(counts.partnerLost, 0);
        QCOMPARE(counts.deletedBack, 0);
    }

    // The same, damage by damage, with what comes from where: the measurements the damage
    // touched come from the previous file as it had them, in their place.
    void damagedSeries_takesOnlyWhatTheDamageTookFromThePrevious_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("withPrevious");
        QTest::addColumn<QStringList>("expected");
        // Measurements SN0 ... SN14 were stored, then SN3 and SN8 deleted, SN99 added and a
        // partner given to each; the damage hits SN10 (its text holds "SN10").
        const auto at = [](QByteArray bytes) { return bytes.indexOf("\"SN10\"") + 40; };
        const Damage cut = [at](QByteArray bytes) { return bytes.left(at(bytes)); };
        const Damage oneByte = [at](QByteArray bytes) {
            bytes[at(bytes)] = '\x01';
            return bytes;
        };
        const Damage zeros
            = [at](QByteArray bytes) { return bytes.replace(at(bytes), 300, QByteArray(300, '\0')); };
        const QStringList before {"SN0", "SN1", "SN2", "SN4", "SN5", "SN6", "SN7", "SN9"};
        const QStringList after {"SN11", "SN12", "SN13", "SN14", "SN99"};
        QTest::newRow("cut, previous file")
            << cut << true << before + QStringList {"SN10", "SN11", "SN12", "SN13", "SN14"};
        QTest::newRow("one byte, previous file") << oneByte << true << before + QStringList {"SN10"} + after;
        QTest::newRow("zeros, previous file") << zeros << true << before + QStringList {"SN10"} + after;
        QTest::newRow("cut") << cut << false << before;
        QTest::newRow("one byte") << oneByte << false << before + after;
        QTest::newRow("zeros") << zeros << false << before + after;
    }
    void damagedSeries_takesOnlyWhatTheDamageTookFromThePrevious()
    {
        QFETCH(Damage, damage);
        QFETCH(bool, withPrevious);
        QFETCH(QStringList, expected);
        const QString file = path();
        MeasurementSeries series = sampleSeries(storedamage::kMeasurements, 2);
        MeasurementSeries changed;
        for (const Measurement &measurement : series.measurements) {
            if (measurement.serialNumber == QStringLiteral("SN3")
                || measurement.serialNumber == QStringLiteral("SN8")) {
                continue;
            }
            Measurement withPartner = measurement;
            withPartner.partnerName = storedamage::partnerOf(measurement.serialNumber);
            changed.measurements.append(withPartner);
        }
        changed.measurements.append(sampleMeasurement(storedamage::kAdded, 2));
        changed.measurements.last().partnerName = storedamage::partnerOf(QStringLiteral("SN99"));
        {
            SharedPreferencesStorageDataProvider store(credentials, file);
            waitOrThrow(store.saveMeasurementColumns({MeasurementColumn::sensor}));
            waitOrThrow(store.saveMeasurementSeries(series));
            waitOrThrow(store.saveMeasurementSeries(changed));
        }
        if (!withPrevious) {
            QFile::remove(file + QStringLiteral(".previous"));
        }
        const QByteArray damaged = damage(readBytes(file));
        writeFile(file, damaged);

        SharedPreferencesStorageDataProvider store(credentials, file);
        const StoredMeasurementSeries read = waitOrThrow(store.readMeasurementSeries());
        QCOMPARE(serialsOf(read.series), expected);
        QVERIFY(read.incomplete);
        for (const Measurement &measurement : read.series->measurements) {
            // SN10 was touched by the damage: it is the previous file's, without the partner.
            const bool fromPrevious = measurement.serialNumber == QStringLiteral("SN10")
                || (!damaged.contains("\"" + measurement.serialNumber.toUtf8() + "\""));
            QCOMPARE(measurement.partnerName,
                     fromPrevious ? std::nullopt
                                  : std::optional<QString>(storedamage::partnerOf(measurement.serialNumber)));
            QCOMPARE(measurement.logs.size(), 2);
        }
        QCOMPARE(read.keptMeasurements, int(expected.size()));
        QVERIFY(read.damagedFilePath.startsWith(file + QStringLiteral(".unreadable-")));
        QCOMPARE(readBytes(read.damagedFilePath), damaged);
        // The columns stand before the series: no damage in the series takes them.
        QCOMPARE(waitOrThrow(store.getMeasurementColumns()),
                 QList<MeasurementColumn> {MeasurementColumn::sensor});
    }

    // A cut inside a value nested too deep loses none of the whole measurements before it.
    void cutInsideATooDeepPart_keepsTheMeasurementsBeforeIt()
    {
        QByteArray series = sampleSeries(5, 2).toJson().toUtf8();
        const QByteArray third = "{\"serialNumber\":\"SN3\"";
        series.insert(series.indexOf(third) + 1, "\"fromALaterVersion\":" + QByteArray(100, '[') + ",");
        const QByteArray file = "{\"measurement_series\":" + series + "}";
        writeFile(path(), file.left(file.indexOf("[[[[") + 50));
        const StoredMeasurementSeries read = waitOrThrow(open()->readMeasurementSeries());
        QCOMPARE(serialsOf(read.series), (QStringList {"SN0", "SN1", "SN2"}));
        QVERIFY(read.incomplete);
    }

    // A number at the end of a file cut short may itself be cut, at any depth: nothing that
    // holds it is kept. Every cut of a small store keeps only values and measurements exactly
    // as they were written.
    void everyCut_keepsOnlyWholeValues()
    {
        MeasurementSeries series = sampleSeries(2, 2);
        series.measurements[1].logs[1].moisture = 12345;
        {
            auto store = open();
            waitOrThrow(store->saveLastUsedBaudRate(19200));
            waitOrThrow(store->saveMeasurementSeries(series));
        }
        const QByteArray whole = readBytes(path());
        for (qsizetype size = 1; size < whole.size(); ++size) {
            QFile::remove(path() + QStringLiteral(".previous"));
            for (const QString &name : QDir(dir->path()).entryList({QStringLiteral("*.unreadable-*")})) {
                QFile::remove(dir->filePath(name));
            }
            writeFile(path(), whole.left(size));
            auto store = open();
            const std::optional<MeasurementSeries> read = waitOrThrow(store->getMeasurementSeries());
            const std::optional<int> rate = waitOrThrow(store->getLastUsedBaudRate());
            QVERIFY2(!rate || *rate == 19200, qPrintable(QString::number(size)));
            for (qsizetype i = 0; read && i < read->measurements.size(); ++i) {
                QVERIFY2(read->measurements[i].logs == series.measurements[i].logs,
                         qPrintable(QString::number(size)));
            }
        }
    }

    // Small values stand before the series in the file, which stays one JSON object.
    void smallValues_areWrittenBeforeTheSeries()
    {
        auto store = open();
        waitOrThrow(store->saveMeasurementSeries(sampleSeries(3, 2)));
        waitOrThrow(store->setAnonymousUserOnboarded());
        waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::sensor}));
        waitOrThrow(store->createPartner(PartnerCreateValues {}));
        waitOrThrow(store->saveLastUsedBaudRate(9600));
        const QByteArray bytes = readBytes(path());
        const qsizetype series = bytes.indexOf("\"measurement_series\"");
        for (const char *key :
             {"anonymous_user_onboarded", "measurement_columns", "partners", "last_used_baud_rate"}) {
            const qsizetype at = bytes.indexOf(QByteArray("\"") + key + "\"");
            QVERIFY2(at > 0 && at < series, key);
        }
        QVERIFY(readFileJson(path()).is_object());
        // Cut anywhere in the series, the small values are all kept.
        writeFile(path(), bytes.left(series + (bytes.size() - series) / 3));
        auto again = open();
        QVERIFY(waitOrThrow(again->isAnonymousUserOnboarded()));
        QCOMPARE(waitOrThrow(again->getMeasurementColumns()),
                 QList<MeasurementColumn> {MeasurementColumn::sensor});
        QCOMPARE(waitOrThrow(again->getPartners(0, 100)).first.size(), 1);
        QCOMPARE(waitOrThrow(again->getLastUsedBaudRate()), std::optional<int>(9600));
    }

    // A store file that is a folder, or cannot be opened, is moved aside as it is (never
    // deleted), the previous file is read, and the caller learns it.
    void unopenableFile_isSetAsideAndThePreviousFileRead_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder") << true;
        QTest::newRow("a link to itself") << false;
    }
    void unopenableFile_isSetAsideAndThePreviousFileRead()
    {
        QFETCH(bool, folder);
        {
            auto store = open();
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(4, 2)));
            waitOrThrow(store->saveLastUsedBaudRate(9600));
        }
        QVERIFY(QFile::exists(path() + QStringLiteral(".previous")));
        QFile::remove(path());
        if (folder) {
            QVERIFY(QDir().mkpath(path()));
            writeFile(path() + QStringLiteral("/inside"), "kept");
        } else {
            QVERIFY(QFile::link(path(), path()));
        }

        auto store = open();
        const StoredMeasurementSeries read = waitOrThrow(store->readMeasurementSeries());
        QCOMPARE(read.series->measurements.size(), 4);
        QVERIFY(read.incomplete);
        QCOMPARE(read.keptMeasurements, 4);
        QVERIFY(read.damagedFilePath.startsWith(path() + QStringLiteral(".unreadable-")));
        if (folder) {
            QCOMPARE(readBytes(read.damagedFilePath + QStringLiteral("/inside")), QByteArray("kept"));
        } else {
            QVERIFY(QFileInfo(read.damagedFilePath).isSymLink());
        }
        waitOrThrow(store->saveLastUsedBaudRate(1200));
        store->flush();
        QVERIFY(QFileInfo(path()).isFile());
        QCOMPARE(waitOrThrow(open()->getMeasurementSeries())->measurements.size(), 4);
    }

    // Where no hard link can be made, the previous file is a copy.
    void withoutHardLinks_thePreviousFileIsACopy()
    {
        auto store = open();
        store->setHardLinkHook([] { return false; });
        waitOrThrow(store->saveLastUsedBaudRate(1200));
        waitOrThrow(store->saveLastUsedBaudRate(2400));
        const QString previous = path() + QStringLiteral(".previous");
        QVERIFY(readFileJson(previous)["last_used_baud_rate"] == Json(1200));
        struct stat current
        {
        };
        struct stat kept
        {
        };
        QCOMPARE(stat(QFile::encodeName(path()).constData(), &current), 0);
        QCOMPARE(stat(QFile::encodeName(previous).constData(), &kept), 0);
        QVERIFY(current.st_ino != kept.st_ino);
        QCOMPARE(kept.st_nlink, nlink_t(1));
    }

    // Under a file-size limit a save fails with the system's reason, as other failed saves do,
    // and the application goes on (with the signal setting the application makes at start-up).
    void fileSizeLimit_failsTheSaveWithTheSystemsReason()
    {
        rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        auto store = open();
        waitOrThrow(store->saveLastUsedBaudRate(1200));
        rlimit limited = before;
        limited.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });
        try {
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(100, 3)));
            QFAIL("the write past the file-size limit succeeded");
        } catch (const StorageException &error) {
            QCOMPARE(error.reason(), QStringLiteral("File too large"));
        }
        setrlimit(RLIMIT_FSIZE, &before);
        waitOrThrow(store->saveMeasurementSeries(sampleSeries(100, 3)));
        QCOMPARE(waitOrThrow(open()->getMeasurementSeries())->measurements.size(), 100);
    }

    // A full disk is named as such in the store's error, for a write that comes back short (a
    // large value on a disk with a little room) and for one that fails only when it is
    // committed (a small one on a disk with none).
    void fullDisk_isNamedInTheError_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<qint64>("spare");
        QTest::newRow("small write, no room") << false << qint64(0);
        QTest::newRow("large write, a little room") << true << qint64(8192);
    }
    void fullDisk_isNamedInTheError()
    {
        QFETCH(bool, large);
        QFETCH(qint64, spare);
        testsupport::FullFolder full(dir->filePath(QStringLiteral("full")), spare);
        if (!full.isFull()) {
            QSKIP(qPrintable(full.reason()));
        }
        SharedPreferencesStorageDataProvider store(credentials,
                                                   full.path() + QStringLiteral("/preferences.json"));
        try {
            if (large) {
                waitOrThrow(store.saveMeasurementSeries(sampleSeries(100, 3)));
            } else {
                waitOrThrow(store.saveLastUsedBaudRate(9600));
            }
            QFAIL("the write to a full disk succeeded");
        } catch (const StorageException &error) {
            QVERIFY2(QString::fromUtf8(error.what()).endsWith(QStringLiteral(": No space left on device")),
                     error.what());
        }
    }

    // While the file is read, the event loop goes on and the small values are answered; the
    // series comes once it is read.
    void loadingStore_answersTheSmallValuesBeforeTheSeries()
    {
        {
            auto store = open();
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(20, 2)));
        }
        auto store = open();
        auto loader = HeldLoader::holding(*store);
        auto guard = qScopeGuard([&] { loader->release(); });
        auto series = store->readMeasurementSeries();
        auto rate = store->getLastUsedBaudRate();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(0);
        QTRY_VERIFY(rate.isReady() && loader->reached && ticks > 1);
        QCOMPARE(waitOrThrow(std::move(rate)), std::optional<int>(9600));
        QVERIFY(!series.isReady());
        // A change meanwhile is written once the whole file is in, never without the series.
        auto changed = store->saveLastUsedBaudRate(1200);

        loader->release();
        const StoredMeasurementSeries read = waitOrThrow(std::move(series));
        QVERIFY(read.series);
        QCOMPARE(read.series->measurements.size(), 20);
        QVERIFY(!read.incomplete);
        waitOrThrow(std::move(changed));
        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(1200));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(20));
    }

    // A damaged file that cannot be kept aside fails every call that waited for it, stores
    // none of their changes, and is read again by the next call.
    void loadThatFails_failsItsCallersAndIsTriedAgain()
    {
        {
            auto store = open();
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(12, 2)));
            waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::sensor}));
        }
        const QByteArray bytes = readBytes(path());
        writeFile(path(), bytes.left(bytes.size() / 2));
        auto store = open();
        {
            testsupport::ReadOnlyFolder readOnly(dir->path());
            if (!readOnly.isReadOnly()) {
                QSKIP("the folder cannot be made read-only here");
            }
            auto rate = store->getLastUsedBaudRate();
            auto change = store->saveLastUsedBaudRate(300);
            QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(std::move(rate)));
            QVERIFY_THROWS_EXCEPTION(StorageException, waitOrThrow(std::move(change)));
        }
        QCOMPARE(waitOrThrow(store->getLastUsedBaudRate()), std::optional<int>(9600));
        QCOMPARE(waitOrThrow(store->getMeasurementSeries())->measurements.size(), 12);
    }

    // Changes asked for while the file is read are neither lost nor reordered, whatever the
    // file's form: the last word on a value holds, a read asked for before a save answers what
    // was stored, and a damaged file is still kept aside and recovered.
    void changesWhileLoading_areKeptInCallOrder_data()
    {
        QTest::addColumn<StoreForm>("form");
        QTest::newRow("own form") << StoreForm::own;
        QTest::newRow("pretty-printed") << StoreForm::pretty;
        QTest::newRow("damaged") << StoreForm::damaged;
    }
    void changesWhileLoading_areKeptInCallOrder()
    {
        QFETCH(StoreForm, form);
        const MeasurementSeries stored = sampleSeries(12, 2);
        {
            auto store = open();
            waitOrThrow(store->saveMeasurementColumns({MeasurementColumn::sensor}));
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            waitOrThrow(store->saveMeasurementSeries(stored));
            waitOrThrow(store->savePreviousUserId(QStringLiteral("user-1")));
        }
        const QByteArray bytes = readBytes(path());
        if (form == StoreForm::pretty) {
            const std::string text = Json::parse(bytes.constData(), bytes.constData() + bytes.size()).dump(4);
            writeFile(path(), QByteArray::fromStdString(text));
        } else if (form == StoreForm::damaged) {
            // Cut in the middle of the series: the previous file brings back the rest.
            writeFile(path(), bytes.left(bytes.size() - bytes.size() / 4));
        }

        auto store = open();
        auto loader = HeldLoader::holding(*store);
        auto guard = qScopeGuard([&] { loader->release(); });
        auto readBefore = store->readMeasurementSeries();
        auto firstRate = store->saveLastUsedBaudRate(19200);
        auto series = store->saveMeasurementSeries(sampleSeries(3, 1));
        auto columns = store->clearMeasurementColumns();
        auto lastRate = store->saveLastUsedBaudRate(38400);
        auto readAfter = store->readMeasurementSeries();
        QTRY_VERIFY(loader->reached);
        loader->release();

        const StoredMeasurementSeries before = waitOrThrow(std::move(readBefore));
        // The recovered series equals the one read whole.
        QCOMPARE(serialsOf(before.series), serialNumbers(stored));
        waitOrThrow(std::move(firstRate));
        waitOrThrow(std::move(series));
        waitOrThrow(std::move(columns));
        waitOrThrow(std::move(lastRate));
        QCOMPARE(serialsOf(waitOrThrow(std::move(readAfter)).series), serialNumbers(sampleSeries(3, 1)));
        if (form == StoreForm::damaged) {
            QVERIFY(before.damagedFilePath.startsWith(path() + QStringLiteral(".unreadable-")));
            QCOMPARE(readBytes(before.damagedFilePath), bytes.left(bytes.size() - bytes.size() / 4));
        }
        store.reset();

        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(38400));
        QVERIFY(!file.contains("measurement_columns"));
        QVERIFY(file["authenticated_user_id"] == Json("user-1"));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(3));
        auto reopened = open();
        QCOMPARE(waitOrThrow(reopened->getLastUsedBaudRate()), std::optional<int>(38400));
        QCOMPARE(serialsOf(waitOrThrow(reopened->getMeasurementSeries())), serialNumbers(sampleSeries(3, 1)));
    }

    // Quitting while the file is read waits for it, and what was changed meanwhile is written.
    void quitWhileLoading_writesTheChangesMadeMeanwhile_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("flush") << false;
        QTest::newRow("destruction") << true;
    }
    void quitWhileLoading_writesTheChangesMadeMeanwhile()
    {
        QFETCH(bool, destroy);
        {
            auto store = open();
            waitOrThrow(store->saveLastUsedBaudRate(9600));
            waitOrThrow(store->saveMeasurementSeries(sampleSeries(12, 2)));
        }
        auto store = open();
        auto loader = HeldLoader::holding(*store);
        auto guard = qScopeGuard([&] { loader->release(); });
        auto rate = store->saveLastUsedBaudRate(4800);
        auto series = store->saveMeasurementSeries(sampleSeries(2, 1));
        QTRY_VERIFY(loader->reached);
        // The loader is let go only once the quit waits for it.
        std::thread releaser([loader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            loader->gate.release();
        });
        loader->released = true;
        if (destroy) {
            store.reset();
        } else {
            store->flush();
        }
        releaser.join();
        const Json file = readFileJson(path());
        QVERIFY(file["last_used_baud_rate"] == Json(4800));
        QCOMPARE(file["measurement_series"]["measurements"].size(), std::size_t(2));
        waitOrThrow(std::move(rate));
        waitOrThrow(std::move(series));
    }
};

QTEST_GUILESS_MAIN(TestSharedPreferencesStorageDataProvider)
#include "tst_shared_preferences_storage_data_provider.moc"
