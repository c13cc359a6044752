#pragma once

// Damages real store files the way a crash, a bad sector or a full disk does, and counts what a
// store opened on them keeps. The store writes a series (the previous file), then the user's
// changes since: a partner for every measurement, two measurements deleted, one new one. That
// file is then cut short, has one byte changed, or 512 bytes overwritten with zeros, with or
// without its previous file beside it. Only the store's public interface is used.

#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace storedamage {

enum class Damage { cut, oneByte, zeros };

struct Counts
{
    int files = 0;
    // Measurements of the damaged file that the damage did not touch, and of them those kept
    // as the damaged file holds them (with the partner given since).
    int untouched = 0;
    int untouchedKept = 0;
    // Measurements deleted before the damage was done that are back although the damaged file
    // holds both measurements around their place whole; and those back whose neighbour the
    // damage touched (the damaged file cannot tell then whether one stood there).
    int deletedBack = 0;
    int deletedBackNextToDamage = 0;
    // Measurements shown whose partner, given in the damaged file, is gone.
    int partnerLost = 0;
    // Reads or saves that failed.
    int failures = 0;

    Counts &operator+=(const Counts &other)
    {
        files += other.files;
        untouched += other.untouched;
        untouchedKept += other.untouchedKept;
        deletedBack += other.deletedBack;
        deletedBackNextToDamage += other.deletedBackNextToDamage;
        partnerLost += other.partnerLost;
        failures += other.failures;
        return *this;
    }
};

inline constexpr int kMeasurements = 15;
inline const QList<int> kDeleted {3, 8};
inline constexpr int kAdded = 99;

inline QString partnerOf(const QString &serialNumber)
{
    return QStringLiteral("partner of ") + serialNumber;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

// One damaged file in `folder` (emptied first), opened by a fresh store; what it kept.
inline Counts damageOnce(const QString &folder, Damage damage, bool withPrevious, quint32 seed)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/preferences.json");
    const auto credentials = std::make_shared<FakeCredentialStore>();
    Counts counts;
    counts.files = 1;

    MeasurementSeries series = sampleSeries(kMeasurements, 2);
    MeasurementSeries changed;
    for (int i = 0; i < kMeasurements; ++i) {
        if (kDeleted.contains(i)) {
            continue;
        }
        Measurement measurement = series.measurements[i];
        measurement.partnerId = QStringLiteral("p-%1").arg(i);
        measurement.partnerName = partnerOf(measurement.serialNumber);
        changed.measurements.append(measurement);
    }
    Measurement added = sampleMeasurement(kAdded, 2);
    added.partnerName = partnerOf(added.serialNumber);
    changed.measurements.append(added);
    try {
        SharedPreferencesStorageDataProvider store(credentials, path);
        waitOrThrow(store.setAnonymousUserOnboarded());
        waitOrThrow(store.saveMeasurementSeries(series));
        waitOrThrow(store.saveMeasurementSeries(changed));
        store.flush();
    } catch (const std::exception &) {
        ++counts.failures;
        return counts;
    }
    if (!withPrevious) {
        QFile::remove(path + QStringLiteral(".previous"));
    }

    QByteArray bytes = fileBytes(path);
    QRandomGenerator random(seed);
    qsizetype from = 0;
    qsizetype to = bytes.size();
    switch (damage) {
    case Damage::cut:
        from = random.bounded(qsizetype(1), bytes.size());
        bytes.truncate(from);
        break;
    case Damage::oneByte: {
        from = random.bounded(bytes.size());
        to = from + 1;
        char other = bytes[from];
        while (other == bytes[from]) {
            other = static_cast<char>(random.bounded(256));
        }
        bytes[from] = other;
        break;
    }
    case Damage::zeros:
        from = random.bounded(std::max<qsizetype>(1, bytes.size() - 512));
        to = std::min(bytes.size(), from + 512);
        bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        break;
    }
    // Where each measurement of the damaged file stood in it (the file as written).
    const QByteArray written = fileBytes(path);
    QSet<QString> untouched;
    for (const Measurement &measurement : changed.measurements) {
        const QByteArray head = "{\"serialNumber\":\"" + measurement.serialNumber.toUtf8() + "\"";
        const qsizetype begin = written.indexOf(head);
        const qsizetype end = written.indexOf("\"imageId\":null}", begin) + 15;
        if (begin >= 0 && (end <= from || begin >= to)) {
            untouched.insert(measurement.serialNumber);
        }
    }
    putBytes(path, bytes);

    try {
        SharedPreferencesStorageDataProvider store(credentials, path);
        const std::optional<MeasurementSeries> read = waitOrThrow(store.getMeasurementSeries());
        counts.untouched = untouched.size();
        QSet<QString> seen;
        for (const Measurement &measurement : read ? read->measurements : QList<Measurement>()) {
            const QString &serial = measurement.serialNumber;
            seen.insert(serial);
            const int index = serial.mid(2).toInt();
            if (kDeleted.contains(index)) {
                const bool placeWhole = untouched.contains(QStringLiteral("SN%1").arg(index - 1))
                    && untouched.contains(QStringLiteral("SN%1").arg(index + 1));
                ++(placeWhole ? counts.deletedBack : counts.deletedBackNextToDamage);
                continue;
            }
            const bool asChanged = measurement.partnerName == std::optional<QString>(partnerOf(serial));
            if (untouched.contains(serial) && asChanged) {
                ++counts.untouchedKept;
            }
            if (untouched.contains(serial) && !asChanged) {
                ++counts.partnerLost;
            }
        }
        // The store can be written again.
        waitOrThrow(store.saveLastUsedBaudRate(9600));
        store.flush();
    } catch (const std::exception &) {
        ++counts.failures;
    }
    return counts;
}

// `files` damaged files of one kind, seeds 1 ... files.
inline Counts damageMany(const QString &folder, Damage damage, bool withPrevious, int files)
{
    Counts total;
    for (int seed = 1; seed <= files; ++seed) {
        total += damageOnce(folder, damage, withPrevious,
                            quint32(seed * 7919 + int(damage) * 31 + int(withPrevious)));
    }
    return total;
}

} // namespace storedamage
