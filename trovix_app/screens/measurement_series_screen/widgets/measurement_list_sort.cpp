#include "screens/measurement_series_screen/widgets/measurement_list_sort.h"

#include <QDateTime>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <variant>

namespace {

// One sort key per row, extracted once: a sort of 10,000 rows by an average must not compute
// the average in every comparison.
using Key = std::variant<std::monostate, QString, qint64, double>;

Key realKey(double value)
{
    // Not a number compares with nothing: treated as missing, which keeps the order strict.
    if (std::isnan(value)) {
        return std::monostate {};
    }
    return value;
}

Key measurementKey(const Measurement &m, MeasurementColumn column)
{
    switch (column) {
    case MeasurementColumn::avgMoisture:
    case MeasurementColumn::avgTemperature:
        // Only the cloud delivers a measurement without logs; it has no average.
        if (m.logs.isEmpty()) {
            return std::monostate {};
        }
        break;
    case MeasurementColumn::image:
        return std::monostate {};
    default:
        break;
    }
    const QVariant value = m.getColumn(column);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        if (!time.isValid()) {
            return std::monostate {};
        }
        return time.toMSecsSinceEpoch();
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return realKey(value.toDouble());
    default:
        return std::monostate {};
    }
}

Key logKey(const MeasurementLog &log, MeasurementLogColumn column)
{
    switch (column) {
    case MeasurementLogColumn::pos:
        return qint64(log.logNr);
    case MeasurementLogColumn::time:
        if (!log.timestamp || !log.timestamp->isValid()) {
            return std::monostate {};
        }
        return log.timestamp->toMSecsSinceEpoch();
    case MeasurementLogColumn::moisture:
        return realKey(log.moisture);
    case MeasurementLogColumn::temperature:
        return realKey(log.temperature);
    case MeasurementLogColumn::bulk:
        return log.bulk ? realKey(*log.bulk) : Key {};
    case MeasurementLogColumn::atro:
        return log.atro ? realKey(*log.atro) : Key {};
    }
    return std::monostate {};
}

// -1, 0 or 1 for two present keys of one column (they hold the same alternative).
int compareValues(const Key &a, const Key &b)
{
    if (a.index() != b.index()) {
        return a.index() < b.index() ? -1 : 1;
    }
    if (const auto *ta = std::get_if<QString>(&a)) {
        // UTF-16 code units, no locale: upper case before lower case.
        const int c = QString::compare(*ta, std::get<QString>(b), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (const auto *ia = std::get_if<qint64>(&a)) {
        const qint64 ib = std::get<qint64>(b);
        return *ia < ib ? -1 : (*ia > ib ? 1 : 0);
    }
    const double da = std::get<double>(a);
    const double db = std::get<double>(b);
    return da < db ? -1 : (da > db ? 1 : 0);
}

std::vector<qsizetype> orderByKeys(const std::vector<Key> &keys, SortDirection direction)
{
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (direction == SortDirection::none) {
        return order;
    }
    const int k = direction == SortDirection::descending ? -1 : 1;
    // A strict weak ordering: missing is the largest value, and descending reverses the whole
    // order. stable_sort keeps equal rows in their given order.
    std::stable_sort(order.begin(), order.end(), [&keys, k](qsizetype ia, qsizetype ib) {
        const Key &a = keys[std::size_t(ia)];
        const Key &b = keys[std::size_t(ib)];
        const bool aMissing = std::holds_alternative<std::monostate>(a);
        const bool bMissing = std::holds_alternative<std::monostate>(b);
        int c;
        if (aMissing && bMissing) {
            c = 0;
        } else if (aMissing) {
            c = 1;
        } else if (bMissing) {
            c = -1;
        } else {
            c = compareValues(a, b);
        }
        return k * c < 0;
    });
    return order;
}

} // namespace

namespace MeasurementListSort {

std::vector<qsizetype> measurementOrder(const QList<Measurement> &measurements, MeasurementColumn column,
                                        SortDirection direction)
{
    std::vector<Key> keys;
    if (direction != SortDirection::none) {
        keys.reserve(std::size_t(measurements.size()));
        for (const Measurement &m : measurements) {
            keys.push_back(measurementKey(m, column));
        }
    } else {
        keys.resize(std::size_t(measurements.size()));
    }
    return orderByKeys(keys, direction);
}

std::vector<qsizetype> logOrder(const QList<MeasurementLog> &logs, MeasurementLogColumn column,
                                SortDirection direction)
{
    std::vector<Key> keys;
    if (direction != SortDirection::none) {
        keys.reserve(std::size_t(logs.size()));
        for (const MeasurementLog &log : logs) {
            keys.push_back(logKey(log, column));
        }
    } else {
        keys.resize(std::size_t(logs.size()));
    }
    return orderByKeys(keys, direction);
}

} // namespace MeasurementListSort
