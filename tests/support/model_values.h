#pragma once

#include "data/model/measurement.h"
#include "data/model/partner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// The serial numbers of measurements, in their order.
inline QStringList serialNumbers(const QList<Measurement> &measurements)
{
    QStringList numbers;
    for (const Measurement &measurement : measurements) {
        numbers.append(measurement.serialNumber);
    }
    return numbers;
}

// A partner with an id and a name, nothing else.
inline Partner partner(QString id, std::optional<QString> name)
{
    Partner p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
}

// The table's default columns.
inline const QList<MeasurementColumn> defaultColumns {MeasurementColumn::serialNumber,
                                                      MeasurementColumn::additionalData,
                                                      MeasurementColumn::start, MeasurementColumn::logCount};

} // namespace testsupport
