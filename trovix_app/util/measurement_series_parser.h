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

// The blocks of one device transfer and what the command engine needs to know about them.
struct MeasurementSeriesTransfer
{
    std::vector<std::shared_ptr<const MeasurementSeriesBlock>> blocks;
    // Started by the meter on its own: its first header block had no prefix.
    bool online = false;
    // Its first block carried a prefix.
    bool answer = false;
    std::shared_ptr<const MeasurementSeriesLogHeaderBlock> lastLogHeaderBlock;

    // Titles of the transfer's last log header block; none before one arrived.
    std::optional<QStringList> lastLogHeaders() const;
};

// Collects the blocks of one device transfer from received chunks and converts them into a
// series at the end. Used on the event loop only. parse() never throws.
//
// Blocks that answer a command carry a prefix ("&" and one character), blocks of a transfer the
// meter starts on its own do not. Such a transfer may also begin in the middle of an answer: a
// header block without prefix there starts a transfer of its own, which the next end marker
// closes; the answer goes on after it. Line noise in front of a transfer's first block is
// skipped; a block itself is read strictly.
class MeasurementSeriesParser
{
public:
    using Blocks = std::vector<std::shared_ptr<const MeasurementSeriesBlock>>;
    using Transfer = MeasurementSeriesTransfer;

    // "&=" CR LF: sent by the device after the last block.
    static constexpr QByteArrayView endMarker {"&=\r\n"};

    // Appends one received chunk (Latin-1: one character per byte) and updates status().
    // The transfer is complete (`completed`) when the buffer begins with the end marker.
    void parse(QByteArrayView bytes);

    // The series of the current transfer's blocks; `rememberedLogHeaders` are the titles for a
    // closing headless block. Throws ParseException, std::invalid_argument or FormatException.
    MeasurementSeries convert(const QStringList &rememberedLogHeaders) const;
    // The same for blocks taken from a parser. Blocks are never changed once made, so this may
    // run on any thread.
    static MeasurementSeries convert(const Blocks &blocks, const QStringList &rememberedLogHeaders);

    void reset();

    // Moves the current transfer out (after `completed`, the one the end marker closed). When it
    // interrupted an answer, the parser goes on with that answer (status awaitingNext);
    // otherwise it is reset. Bytes that came after the end marker in the same chunk (the meter
    // goes on with the interrupted answer at once) stay in the buffer: parse an empty chunk to
    // read them. End markers repeated right after the end of a transfer are dropped with it.
    Transfer takeCompletedTransfer();

    MeasurementSeriesParseStatus status() const { return m_status; }
    // The current transfer (the one the next end marker closes) is the meter's own.
    bool isOnline() const { return current().online; }
    // Titles of the current transfer's last log header block; none before one arrived.
    std::optional<QStringList> lastLogHeaders() const { return current().lastLogHeaders(); }
    // Text received since the last complete block.
    QString buffer() const { return QString::fromLatin1(m_buffer); }
    // The same as received bytes.
    QByteArrayView bufferBytes() const { return m_buffer; }
    // The blocks of the current transfer.
    const Blocks &blocks() const { return current().blocks; }
    // The transfer of the meter's own that is being read interrupted an answer.
    bool interruptsAnswer() const { return m_interrupting.has_value(); }
    // The blocks of the answer that the current transfer interrupted (empty when it interrupted
    // none).
    const Blocks &interruptedAnswerBlocks() const;

    // True when the text ends with "&" and five ASCII letters or digits and is longer than five.
    static bool endsWithTrailer(QByteArrayView text);
    // Where the first block of a transfer begins in `text`: at 0 when the text begins like a
    // block (a prefix and a line mark, or a line mark: 0x01, 0x02, 0x03, 0x05), else at the first
    // place that does, or at 0 when there is none.
    static qsizetype firstBlockStart(QByteArrayView text);

private:
    const Transfer &current() const { return m_interrupting ? *m_interrupting : m_transfer; }
    // The end marker at the start of the buffer: "&=" CR LF, or "&=" directly followed by more
    // bytes of the meter while a transfer is read; 0 when there is none.
    qsizetype endMarkerLength() const;
    void store(std::shared_ptr<const MeasurementSeriesBlock> block, bool prefixed);

    MeasurementSeriesParseStatus m_status = MeasurementSeriesParseStatus::uninitialized;
    Transfer m_transfer;
    // A transfer of the meter's own inside the answer m_transfer.
    std::optional<Transfer> m_interrupting;
    QByteArray m_buffer;
};
