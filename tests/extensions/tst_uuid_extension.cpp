/*
 * Checks that UuidExtension::toShortMac turns a UUID's last three bytes, read from byte 15 down to
 * 13, into six lowercase hex digits, ignoring the rest of the UUID.
 */
#include "extensions/uuid_extension.h"

#include <QTest>

class TestUuidExtension : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toShortMac_readsBytes15To13_data()
    {
        QTest::addColumn<QUuid>("uuid");
        QTest::addColumn<QString>("shortMac");
        QTest::newRow("address bytes")
            << QUuid("00000000-0000-0000-0000-c44f33ab0c7f") << QStringLiteral("7f0cab");
        // Each byte keeps both digits, so bytes 0x01, 0x02, 0x03 read backwards give "030201".
        QTest::newRow("leading zeros kept")
            << QUuid("ffffffff-ffff-ffff-ffff-ffff00010203") << QStringLiteral("030201");
    }

    void toShortMac_readsBytes15To13()
    {
        QFETCH(QUuid, uuid);
        QFETCH(QString, shortMac);
        QCOMPARE(UuidExtension::toShortMac(uuid), shortMac);
    }
};

QTEST_GUILESS_MAIN(TestUuidExtension)
#include "tst_uuid_extension.moc"
