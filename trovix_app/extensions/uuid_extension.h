#pragma once

#include <QString>
#include <QUuid>

namespace UuidExtension {

// The short device address shown in the Bluetooth device list: bytes 15, 14 and 13 of the
// UUID, in that order, as lower-case hexadecimal digits without separators.
inline QString toShortMac(const QUuid &uuid)
{
    const QByteArray bytes = uuid.toRfc4122();
    const QByteArray picked {bytes.constData() + 13, 3};
    return QString::fromLatin1(QByteArray {1, picked[2]}.toHex() + QByteArray {1, picked[1]}.toHex()
                               + QByteArray {1, picked[0]}.toHex());
}

} // namespace UuidExtension
