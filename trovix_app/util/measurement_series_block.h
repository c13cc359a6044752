#pragma once

#include "data/model/unit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <array>
#include <memory>
#include <optional>

// The data of a device header block.
struct MeasurementSeriesHeaderBlockData
{
    std::optional<QString> serialNumber;
    QString additionalData;
    QString calibration;
    QString sensor;
    QDateTime start;
    QDateTime end;
    int logCount = 0;

    bool operator==(const MeasurementSeriesHeaderBlockData &) const = default;

    // Reads the titles "additional data", "calibration", "sensor", "start", "end" and "logs"
    // (all required; other titles are ignored). Throws std::invalid_argument for a missing
    // title and FormatException for a value that cannot be read.
    static MeasurementSeriesHeaderBlockData fromMap(const std::optional<QString> &serialNumber,
                                                    const QHash<QString, QString> &map);
};

// The data of one device log.
struct MeasurementSeriesLogBlockData
{
    int logNr = 0;
    std::optional<QDateTime> time;
    double moisture = 0;
    Unit moistureUnit = Unit::percent;
    double temperature = 0;
    Unit temperatureUnit = Unit::degreeCelsius;
    std::optional<double> bulk;
    std::optional<Unit> bulkUnit;
    std::optional<double> atro;
    std::optional<Unit> atroUnit;

    bool operator==(const MeasurementSeriesLogBlockData &) const = default;

    // Reads "logs" and the value texts "moisture" and "temp" (required), "time", "bulk" and
    // "atro" (optional); other titles are ignored. Throws std::invalid_argument for a missing
    // title and FormatException for a value that cannot be read.
    static MeasurementSeriesLogBlockData fromMap(const QHash<QString, QString> &map);
    // The same from titles and values paired by position (the counts must match).
    static MeasurementSeriesLogBlockData fromFields(const QStringList &titles,
                                                    const QList<QStringView> &values);
};

// Where each log field ("time", "logs", "moisture", "temp", "bulk", "atro") stands among a
// block's titles (the last of equal titles wins); found once for every headless block that is
// read with the same titles.
struct MeasurementSeriesLogColumns
{
    qsizetype titleCount = 0;
    std::array<qsizetype, 6> positions {-1, -1, -1, -1, -1, -1};

    static MeasurementSeriesLogColumns fromTitles(const QStringList &titles);
};

// One complete block of a device transfer. A block keeps its text as received (Latin-1 bytes,
// one byte one character, without the "&" prefix) and reads it through views: a transfer has
// a hundred thousand blocks, and only the values that are kept become QStrings.
class MeasurementSeriesBlock
{
public:
    enum class Kind { header, logHeader, logHeadless };

    virtual ~MeasurementSeriesBlock() = default;

    virtual Kind kind() const = 0;
    // "MeasurementSeriesHeaderBlock", "MeasurementSeriesLogHeaderBlock" or
    // "MeasurementSeriesLogHeadlessBlock".
    virtual QString typeName() const = 0;

    // The block text split at CR LF.
    QStringList lines() const;
    // The block text (prefix removed) as received.
    QLatin1StringView text() const { return QLatin1StringView(m_text); }

protected:
    explicit MeasurementSeriesBlock(QByteArrayView text)
        : m_text(text.toByteArray())
    { }

private:
    QByteArray m_text;
};

class MeasurementSeriesHeaderBlock : public MeasurementSeriesBlock
{
public:
    // Reads the block text (Latin-1, prefix already removed); throws on a malformed block.
    explicit MeasurementSeriesHeaderBlock(QByteArrayView text);

    Kind kind() const override { return Kind::header; }
    QString typeName() const override { return QStringLiteral("MeasurementSeriesHeaderBlock"); }

    const MeasurementSeriesHeaderBlockData &data() const { return m_data; }

private:
    MeasurementSeriesHeaderBlockData m_data;
};

class MeasurementSeriesLogHeaderBlock : public MeasurementSeriesBlock
{
public:
    explicit MeasurementSeriesLogHeaderBlock(QByteArrayView text);

    Kind kind() const override { return Kind::logHeader; }
    QString typeName() const override { return QStringLiteral("MeasurementSeriesLogHeaderBlock"); }

    // The titles (the first line without its first character, trimmed, split at tabs).
    QStringList headers() const;
    // Where the log fields stand among the titles.
    const MeasurementSeriesLogColumns &columns() const { return m_columns; }
    const MeasurementSeriesLogBlockData &data() const { return m_data; }

private:
    MeasurementSeriesLogColumns m_columns;
    MeasurementSeriesLogBlockData m_data;
};

class MeasurementSeriesLogHeadlessBlock : public MeasurementSeriesBlock
{
public:
    explicit MeasurementSeriesLogHeadlessBlock(QByteArrayView text);

    Kind kind() const override { return Kind::logHeadless; }
    QString typeName() const override { return QStringLiteral("MeasurementSeriesLogHeadlessBlock"); }

    // The value texts (the first line without its leading 0x02 or 0x03, trimmed, split at tabs).
    QStringList values() const;

    // Reads the values with titles from elsewhere; throws the "Header length (" argument error
    // when the counts differ.
    MeasurementSeriesLogBlockData parseValues(const QStringList &titles) const;
    MeasurementSeriesLogBlockData parseValues(const MeasurementSeriesLogColumns &columns) const;

private:
    // The values as views into the block text, without allocating for short lines.
    QVarLengthArray<QLatin1StringView, 16> valueViews() const;
};

namespace MeasurementSeriesBlockFactory {

// The block of one complete block text (Latin-1 bytes, with or without the "&" prefix). Throws
// std::invalid_argument or FormatException when the text is not a valid block.
std::shared_ptr<const MeasurementSeriesBlock> createBlock(QByteArrayView text);

} // namespace MeasurementSeriesBlockFactory
