#pragma once

#include "data/model/enum_names.h"
#include "data/model/measurement_series.h"
#include "util/measurement_series_block.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

enum class MeasurementSeriesParseStatus {
    uninitialized,
    parsingBlock,
    awaitingNext,
    parseError,
    checksumError, // never set by this parser
    completed,
};

template<> struct EnumNames<MeasurementSeriesParseStatus>
{
    static constexpr std::array<std::u16string_view, 6> names {
        u"uninitialized", u"parsingBlock", u"awaitingNext", u"parseError", u"checksumError", u"completed",
    };
};

// Collects the blocks of one device transfer from received chunks and converts them into a
// series at the end. Used on the event loop only. parse() never throws.
class MeasurementSeriesParser
{
public:
    using Blocks = std::vector<std::shared_ptr<const MeasurementSeriesBlock>>;

    // "&=" CR LF: sent by the device after the last block.
    static constexpr QByteArrayView endMarker {"&=\r\n"};

    // Appends one received chunk (Latin-1: one character per byte) and updates status().
    void parse(QByteArrayView bytes);

    // The series of the collected blocks; `rememberedLogHeaders` are the titles for a closing
    // headless block. Throws ParseException, std::invalid_argument or FormatException.
    MeasurementSeries convert(const QStringList &rememberedLogHeaders) const;
    // The same for blocks taken from a parser. Blocks are never changed once made, so this may
    // run on any thread.
    static MeasurementSeries convert(const Blocks &blocks, const QStringList &rememberedLogHeaders);

    void reset();

    MeasurementSeriesParseStatus status() const { return m_status; }
    bool isOnline() const { return m_isOnline; }
    // Titles of the transfer's last log header block; none before one arrived.
    std::optional<QStringList> lastLogHeaders() const;
    // Text received since the last complete block.
    QString buffer() const { return QString::fromLatin1(m_buffer); }
    // The same as received bytes.
    QByteArrayView bufferBytes() const { return m_buffer; }
    const Blocks &blocks() const { return m_blocks; }
    // Moves the collected blocks out; the parser keeps none of them.
    Blocks takeBlocks() { return std::exchange(m_blocks, {}); }

    // True when the text ends with "&" and five ASCII letters or digits and is longer than five.
    static bool endsWithTrailer(QByteArrayView text);

private:
    MeasurementSeriesParseStatus m_status = MeasurementSeriesParseStatus::uninitialized;
    bool m_isOnline = false;
    std::shared_ptr<const MeasurementSeriesLogHeaderBlock> m_lastLogHeaderBlock;
    QByteArray m_buffer;
    Blocks m_blocks;
};
