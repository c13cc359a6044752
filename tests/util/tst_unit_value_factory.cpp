/*
 * Tests that UnitValueFactory splits text such as 12.5 % into a double and a Unit, and rejects
 * everything else. Each row runs twice: once as a QString and once as Latin-1 bytes through
 * QLatin1StringView. The degree sign, superscript three and no-break space all fit in Latin-1, so
 * the byte copy is exact. Accepted rows compare both value and unit. Rejected rows expect a
 * FormatException with a fixed message and a falsy tryFrom result.
 */
#include "exceptions/format_exception.h"
#include "util/unit_value_factory.h"

#include <QTest>

#include <limits>

class TestUnitValueFactory : public QObject
{
    Q_OBJECT

private slots:
    // The number may carry a sign, an exponent or a bare leading point, and may be preceded by a
    // blank or followed by a blank or no-break space. A lone degree sign means Celsius, and 7kg/m³
    // must give kgPerCubicMeter rather than gPerCubicMeter.
    void from_readsNumberAndUnit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<Unit>("unit");
        QTest::newRow("percent after a blank") << "12.5 %" << 12.5 << Unit::percent;
        QTest::newRow("degree alone is Celsius") << QStringLiteral("20\u00B0") << 20.0 << Unit::degreeCelsius;
        QTest::newRow("Celsius") << QStringLiteral("-3.25\u00B0C") << -3.25 << Unit::degreeCelsius;
        QTest::newRow("Fahrenheit") << QStringLiteral("68\u00B0F") << 68.0 << Unit::degreeFahrenheit;
        QTest::newRow("kg/m3 before g/m3") << QStringLiteral("7kg/m\u00B3") << 7.0 << Unit::kgPerCubicMeter;
        QTest::newRow("g/m3") << QStringLiteral("7g/m\u00B3") << 7.0 << Unit::gPerCubicMeter;
        QTest::newRow("kg/m3A") << QStringLiteral("7kg/m\u00B3A") << 7.0 << Unit::kgPerCubicMeterA;
        // A blank between m³ and A still yields the atro unit.
        QTest::newRow("kg/m3 A, alternative label")
            << QStringLiteral("7 kg/m\u00B3 A") << 7.0 << Unit::kgPerCubicMeterA;
        QTest::newRow("MJ/m3 with sign and exponent")
            << QStringLiteral("+1.5e2MJ/m\u00B3") << 150.0 << Unit::mjPerCubicMeter;
        QTest::newRow("HL/kg") << "0.75HL/kg" << 0.75 << Unit::hlPerKg;
        QTest::newRow("leading blank and bare fraction") << " .5%" << 0.5 << Unit::percent;
        // Values up to the largest finite double parse. The failure rows show that anything beyond
        // it is refused.
        QTest::newRow("huge but finite") << "1e308%" << 1e308 << Unit::percent;
        QTest::newRow("largest finite")
            << "1.7976931348623157e308%" << std::numeric_limits<double>::max() << Unit::percent;
        QTest::newRow("trailing no-break space before the unit")
            << QStringLiteral("4.5\u00A0%") << 4.5 << Unit::percent;
    }
    void from_readsNumberAndUnit()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(Unit, unit);
        const auto [readValue, readUnit] = UnitValueFactory::from(text);
        QCOMPARE(readValue, value);
        QCOMPARE(readUnit, unit);
        // Device bytes (Latin-1) are read the same way.
        const QByteArray bytes = text.toLatin1();
        const auto [byteValue, byteUnit] = UnitValueFactory::from(QLatin1StringView(bytes));
        QCOMPARE(byteValue, value);
        QCOMPARE(byteUnit, unit);
    }

    // The failure rows cover numbers that overflow to infinity, nan and infinity words,
    // hexadecimal, a second sign, a decimal comma, a blank after the unit, and empty text.
    void from_failsWithoutNumberOrKnownUnit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("unit alone") << QStringLiteral("\u00B0C");
        QTest::newRow("no unit") << "12.5";
        QTest::newRow("unknown unit") << "12.5 K";
        QTest::newRow("text before unit") << "abc%";
        QTest::newRow("decimal comma") << "12,5%";
        QTest::newRow("too large") << "1e999%";
        QTest::newRow("just beyond the largest finite") << "1.8e308%";
        QTest::newRow("not a number") << "nan%";
        QTest::newRow("infinite") << QStringLiteral("inf\u00B0C");
        QTest::newRow("infinity word") << "-Infinity%";
        QTest::newRow("hexadecimal") << "0x10%";
        QTest::newRow("two signs") << "+-1%";
        QTest::newRow("blank after unit") << "12.5% ";
        QTest::newRow("empty") << "";
    }
    // A missing throw fails the row through QFAIL. The caught message must quote the input, for
    // example "Can not parse 12,5% to value and unit".
    void from_failsWithoutNumberOrKnownUnit()
    {
        QFETCH(QString, text);
        try {
            UnitValueFactory::from(text);
            QFAIL("no error");
        } catch (const FormatException &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Can not parse ") + text + " to value and unit");
        }
        // tryFrom must report the same failures without throwing.
        QVERIFY(!UnitValueFactory::tryFrom(text));
        const QByteArray bytes = text.toLatin1();
        try {
            UnitValueFactory::from(QLatin1StringView(bytes));
            QFAIL("no error for the device bytes");
        } catch (const FormatException &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Can not parse ") + text + " to value and unit");
        }
        QVERIFY(!UnitValueFactory::tryFrom(QLatin1StringView(bytes)));
    }
};

QTEST_GUILESS_MAIN(TestUnitValueFactory)
#include "tst_unit_value_factory.moc"
