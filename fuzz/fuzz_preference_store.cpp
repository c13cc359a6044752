// Feeds damaged preference files to the store's tolerant reader, through the store itself.
//
// The store writes a file first (a working series of 15 measurements), then the user's changes
// since (SN3 and SN8 deleted, a partner for every other one, SN99 added), so the file the
// store holds and the previous one beside it are real files of the application. The input
// damages the store's file:
//   byte 0: bit 0 set: the previous file stays beside it; bit 1 set: the rest of the input is
//           the whole file (no edits, checked for crashes and a store that can be written only);
//   then records of 4 bytes and more: an operation byte, a position (2 bytes, scaled to the
//   file's length) and a length byte; operation & 3 == 0 cuts the file there, 1 overwrites
//   `length` bytes with the bytes that follow, 2 inserts them, 3 erases `length` bytes.
// Checks after the store read the file:
//   - the read never throws, and the store can be written afterwards;
//   - every measurement that lay wholly before the first damaged byte is kept as the damaged
//     file holds it (with its partner);
//   - a measurement deleted before the damage stays deleted: SN3 (between SN2 and SN4) and SN8
//     (between SN7 and SN9) do not come back when the damage began after their neighbours.
// Set TROVIX_FUZZ_WRITE_SEEDS to a folder to write seed inputs there (the store's own files).

#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "util/logger.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct Fixture
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QByteArray current;
    QByteArray previous;
    MeasurementSeries changed;
};

Fixture *fixture = nullptr;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size());
}

QString partnerOf(const QString &serialNumber)
{
    return QStringLiteral("partner of ") + serialNumber;
}

template<typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void makeFiles(Fixture &f)
{
    const MeasurementSeries series = sampleSeries(15, 2);
    for (const Measurement &measurement : series.measurements) {
        if (measurement.serialNumber == QLatin1String("SN3")
            || measurement.serialNumber == QLatin1String("SN8")) {
            continue;
        }
        Measurement withPartner = measurement;
        withPartner.partnerId = QStringLiteral("p-") + measurement.serialNumber;
        withPartner.partnerName = partnerOf(measurement.serialNumber);
        f.changed.measurements.append(withPartner);
    }
    Measurement added = sampleMeasurement(99, 2);
    added.partnerName = partnerOf(added.serialNumber);
    f.changed.measurements.append(added);
    {
        SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), f.path);
        run(store.setAnonymousUserOnboarded());
        run(store.saveMeasurementColumns({MeasurementColumn::sensor}));
        run(store.saveMeasurementSeries(series));
        run(store.saveMeasurementSeries(f.changed));
        store.flush();
    }
    f.current = readAll(f.path);
    f.previous = readAll(f.path + QStringLiteral(".previous"));
    check(!f.current.isEmpty() && !f.previous.isEmpty());
}

void writeSeeds(const Fixture &f, const QString &folder)
{
    QDir().mkpath(folder);
    writeAll(folder + QStringLiteral("/whole_file_with_previous"), QByteArray(1, '\x03') + f.current);
    writeAll(folder + QStringLiteral("/whole_previous_file"), QByteArray(1, '\x02') + f.previous);
    // A cut in the middle, one byte changed, 64 bytes overwritten; with and without previous.
    const QByteArray cut("\x00\x80\x00\x00", 4);
    const QByteArray oneByte("\x01\x90\x00\x01#", 5);
    const QByteArray zeros = QByteArray("\x01\x40\x00\x40", 4) + QByteArray(64, '\0');
    for (const char flags : {'\x00', '\x01'}) {
        const QString suffix = flags ? QStringLiteral("_with_previous") : QString();
        writeAll(folder + QStringLiteral("/cut") + suffix, QByteArray(1, flags) + cut);
        writeAll(folder + QStringLiteral("/one_byte") + suffix, QByteArray(1, flags) + oneByte);
        writeAll(folder + QStringLiteral("/zeros") + suffix, QByteArray(1, flags) + zeros);
    }
}

// Applies the edit records; the first damaged byte's position (the file's length when none).
qsizetype applyEdits(QByteArray &bytes, const std::uint8_t *data, std::size_t size)
{
    qsizetype first = bytes.size();
    std::size_t at = 0;
    while (at + 4 <= size && bytes.size() > 0) {
        const std::uint8_t operation = data[at] & 3;
        const qsizetype position
            = qsizetype((std::size_t(data[at + 1]) << 8 | data[at + 2]) * std::size_t(bytes.size()) >> 16);
        const qsizetype length = data[at + 3];
        at += 4;
        switch (operation) {
        case 0:
            bytes.truncate(position);
            break;
        case 1: {
            const qsizetype count
                = std::min<qsizetype>({length, qsizetype(size - at), bytes.size() - position});
            bytes.replace(position, count, QByteArray(reinterpret_cast<const char *>(data + at), count));
            at += std::size_t(std::max<qsizetype>(count, 0));
            break;
        }
        case 2: {
            const qsizetype count = std::min<qsizetype>(length, qsizetype(size - at));
            bytes.insert(position, QByteArray(reinterpret_cast<const char *>(data + at), count));
            at += std::size_t(count);
            break;
        }
        default:
            bytes.remove(position, length);
            break;
        }
        first = std::min(first, position);
    }
    return first;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int appArgc = 1;
    static char name[] = "fuzz_preference_store";
    static char *appArgv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    Logger::setSink([](QtMsgType, const QString &) {});
    fixture = new Fixture;
    fixture->app = std::make_unique<QCoreApplication>(appArgc, appArgv);
    fixture->dir = std::make_unique<QTemporaryDir>();
    fixture->path = fixture->dir->filePath(QStringLiteral("preferences.json"));
    makeFiles(*fixture);
    if (const QByteArray seeds = qgetenv("TROVIX_FUZZ_WRITE_SEEDS"); !seeds.isEmpty()) {
        writeSeeds(*fixture, QString::fromLocal8Bit(seeds));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    Fixture &f = *fixture;
    const bool withPrevious = data[0] & 1;
    const bool raw = data[0] & 2;
    const QString folder = f.dir->path();
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(folder + QLatin1Char('/') + name);
        if (info.isDir() && !info.isSymLink()) {
            QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
    QByteArray bytes;
    qsizetype first = 0;
    if (raw) {
        bytes = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    } else {
        bytes = f.current;
        first = applyEdits(bytes, data + 1, size - 1);
    }
    writeAll(f.path, bytes);
    if (withPrevious) {
        writeAll(f.path + QStringLiteral(".previous"), f.previous);
    }

    SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), f.path);
    std::optional<StoredMeasurementSeries> read;
    try {
        read = run(store.readMeasurementSeries());
    } catch (...) {
        check(false);
    }
    // The store can be written afterwards.
    try {
        run(store.saveLastUsedBaudRate(9600));
        if (read->series) {
            run(store.saveMeasurementSeries(*read->series));
        }
    } catch (...) {
        check(false);
    }
    if (raw) {
        return 0;
    }

    QSet<QString> shown;
    for (const Measurement &measurement : read->series ? read->series->measurements : QList<Measurement>()) {
        shown.insert(measurement.serialNumber);
    }
    // Where each measurement of the damaged file ends in the file as written.
    const auto endOf = [&](const QString &serialNumber) {
        const qsizetype begin = f.current.indexOf("{\"serialNumber\":\"" + serialNumber.toUtf8() + "\"");
        check(begin >= 0);
        return f.current.indexOf("\"imageId\":null}", begin) + 15;
    };
    for (const Measurement &measurement : f.changed.measurements) {
        if (endOf(measurement.serialNumber) > first) {
            break;
        }
        bool kept = false;
        for (const Measurement &each : read->series ? read->series->measurements : QList<Measurement>()) {
            kept = kept
                || (each.serialNumber == measurement.serialNumber
                    && each.partnerName == measurement.partnerName && each.logs == measurement.logs);
        }
        check(kept);
    }
    check(!(shown.contains(QStringLiteral("SN3")) && endOf(QStringLiteral("SN4")) <= first));
    check(!(shown.contains(QStringLiteral("SN8")) && endOf(QStringLiteral("SN9")) <= first));
    return 0;
}
