#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QRegularExpression>
#include <QString>

// Transfers of the meter as the tests feed them to a transport.
namespace DeviceTransfer {

// A whole transfer of tests/fixtures/device/.
inline QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TROVIX_SOURCE_DIR "/tests/fixtures/device/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing device fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// The blocks of a transfer, each with its trailer; what follows the last block (the end
// marker) is the last element.
inline QByteArrayList split(const QByteArray &transfer)
{
    static const QRegularExpression trailer(QStringLiteral("\r\n&[A-Za-z0-9]{5}"));
    const QString text = QString::fromLatin1(transfer);
    QByteArrayList pieces;
    qsizetype start = 0;
    auto it = trailer.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const qsizetype end = match.capturedEnd();
        pieces << transfer.mid(start, end - start);
        start = end;
    }
    pieces << transfer.mid(start);
    return pieces;
}

} // namespace DeviceTransfer
