#pragma once

// Helpers for feeding recorded device transfers to the block parser.

#include "util/measurement_series_parser.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <stdexcept>

namespace DeviceTransfer {

inline QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(TROVIX_SOURCE_DIR "/tests/fixtures/device/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("cannot open fixture " + name).toStdString());
    }
    return file.readAll();
}

inline bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The blocks of a transfer, cut after every CR LF "&" + five letters or digits; the last entry
// is what follows the last block (the end marker).
inline QList<QByteArray> splitBlocks(const QByteArray &transfer)
{
    QList<QByteArray> blocks;
    qsizetype start = 0;
    for (qsizetype i = 0; i + 8 <= transfer.size(); ++i) {
        if (transfer[i] == '\r' && transfer[i + 1] == '\n' && transfer[i + 2] == '&'
            && std::all_of(transfer.begin() + i + 3, transfer.begin() + i + 8, isAsciiAlnum)) {
            blocks.append(transfer.mid(start, i + 8 - start));
            start = i + 8;
        }
    }
    if (start < transfer.size()) {
        blocks.append(transfer.mid(start));
    }
    return blocks;
}

// Feeds each block (and the end marker) in chunks of 1 to maxChunk bytes; 0 feeds every block
// whole. Stops early when a block fails.
inline void feed(MeasurementSeriesParser &parser, const QList<QByteArray> &blocks, int maxChunk,
                 QRandomGenerator *random = nullptr)
{
    for (const QByteArray &block : blocks) {
        if (maxChunk <= 0) {
            parser.parse(block);
        } else {
            qsizetype pos = 0;
            while (pos < block.size()) {
                const int size = random ? static_cast<int>(random->bounded(1, maxChunk + 1)) : maxChunk;
                parser.parse(block.mid(pos, size));
                pos += size;
            }
        }
        if (parser.status() == MeasurementSeriesParseStatus::parseError) {
            return;
        }
    }
}

} // namespace DeviceTransfer
