/*
 * Data-driven Qt tests pin down the number and text helpers: rounding to one decimal, shortest
 * round-trip text, a strict decimal parser checked against strtod, number parsing with a unit
 * label, the empty-string check and a swatch of shades built from one colour. Each _data method
 * fills rows that Qt Test feeds one at a time to the test of the same name without the suffix.
 */
#include "exceptions/format_exception.h"
#include "extensions/double_extension.h"
#include "extensions/material_color_extension.h"
#include "extensions/string_extension.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>

class TestExtensions : public QObject
{
    Q_OBJECT

private slots:
    void toPrecision_roundsToOneDecimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("exact half goes up") << 2.25 << 2.3;
        QTest::newRow("exact half of a negative goes down") << -2.25 << -2.3;
        QTest::newRow("exact three quarters") << 0.75 << 0.8;
        QTest::newRow("below half") << 7.04 << 7.0;
        // The doubles stored for 0.15 and 0.45 lie just off the half, so rounding follows the
        // stored value, not the decimal text.
        QTest::newRow("0.15 is stored below the half") << 0.15 << 0.1;
        QTest::newRow("0.45 is stored above the half") << 0.45 << 0.5;
        QTest::newRow("whole") << 12.0 << 12.0;
        // The rounding carries into the integer part.
        QTest::newRow("large") << 123456789.96 << 123456790.0;
        // Near the largest values every double is whole; nothing may overflow on the way.
        QTest::newRow("1e308") << 1e308 << 1e308;
        QTest::newRow("-1e308") << -1e308 << -1e308;
        QTest::newRow("largest finite")
            << std::numeric_limits<double>::max() << std::numeric_limits<double>::max();
        QTest::newRow("lowest finite")
            << std::numeric_limits<double>::lowest() << std::numeric_limits<double>::lowest();
        // At 2^50 doubles are 0.25 apart, so .25 is an exact tie that must round away from zero.
        // The expected value is the double strtod reads for the decimal result, because .3 itself
        // is not representable there.
        QTest::newRow("tie far from zero")
            << 1125899906842624.25 << std::strtod("1125899906842624.3", nullptr);
        QTest::newRow("negative tie far from zero")
            << -562949953421311.75 << std::strtod("-562949953421311.8", nullptr);
        // The smallest subnormal rounds to zero.
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << 0.0;
    }
    void toPrecision_roundsToOneDecimal()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(DoubleExtension::toPrecision(value), expected);
    }

    void toShortestString_readsBackAsTheSameValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole value gets .0") << 12.0 << "12.0";
        QTest::newRow("negative whole") << -3.0 << "-3.0";
        QTest::newRow("shortest fraction") << 0.1 << "0.1";
        // 0.1 + 0.2 is not the double of 0.3, so all 17 significant digits are needed to read it
        // back.
        QTest::newRow("sum shows all digits") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "NaN";
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << "-Infinity";
    }
    void toShortestString_readsBackAsTheSameValue()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(DoubleExtension::toShortestString(value), text);
        // Read-back is checked only for finite values; "NaN" and "-Infinity" are compared as text
        // alone.
        if (std::isfinite(value)) {
            QCOMPARE(text.toDouble(), value);
        }
    }

    void tryParseDecimal_matchesStrtod_data()
    {
        QTest::addColumn<QString>("text");
        // Forms strtod accepts must be accepted too: a bare leading or trailing dot, signs,
        // exponents and surrounding spaces. Integers past 2^53, such as 9007199254740993, must
        // round exactly as strtod rounds them.
        for (const char *text : {"0.1", "-3.25", "12.", ".5", "-0", "+7.5", "123456789012345",
                                 "0.000000000000001", "1234567890123456", "9007199254740993",
                                 "0.30000000000000004", "1e-7", "2.5E3", " 42 ", "1.7976931348623157e308"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
    }
    void tryParseDecimal_matchesStrtod()
    {
        QFETCH(QString, text);
        const double expected = std::strtod(text.toLatin1().constData(), nullptr);
        const std::optional<double> value = DoubleExtension::tryParseDecimal(text);
        QVERIFY(value.has_value());
        // The sign is checked separately, so "-0" must give negative zero, which == alone would
        // accept as 0.
        QCOMPARE(std::signbit(*value), std::signbit(expected));
        // Plain == demands the very same double, where QCOMPARE on doubles would allow a fuzzy
        // match.
        QVERIFY(*value == expected);
    }

    void tryParseDecimal_rejects_data()
    {
        QTest::addColumn<QString>("text");
        // These are rejected even where strtod reads them: hex floats, nan, inf, and 1e400, which
        // overflows. A comma as decimal separator and an inner space are rejected as well.
        for (const char *text : {"", "+", "-", ".", "1..2", "1.2.3", "+-1", "--1", "1e", "e5", "1,5", "0x1p3",
                                 "nan", "inf", "1e400", "-1e400", "1 2"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
    }
    void tryParseDecimal_rejects()
    {
        QFETCH(QString, text);
        QCOMPARE(DoubleExtension::tryParseDecimal(text), std::nullopt);
    }

    void parseUnitLabel_errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("error");
        // The text must be strictly longer than the label, so text equal to the label fails too.
        QTest::newRow("label as long as text") << "%"
                                               << "%"
                                               << "Given source must be longer than unit label";
        QTest::newRow("label longer") << "%"
                                      << "kg"
                                      << "Given source must be longer than unit label";
        QTest::newRow("other unit") << QStringLiteral("12\u00B0C") << "%"
                                    << QStringLiteral("Given 12\u00B0C does not end with unit label %");
        // The label is stripped first, and the remainder must then parse as a number; the message
        // quotes that remainder, "x1".
        QTest::newRow("no number") << "x1%"
                                   << "%"
                                   << "Invalid double: x1";
    }
    void parseUnitLabel_errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, error);
        try {
            DoubleExtension::parseUnitLabel(text, label);
            // Reaching this line means nothing was thrown; the catch checks the exact message.
            QFAIL("no error");
        } catch (const FormatException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void parseUnit_triesTheAlternativeLabel()
    {
        // parseUnit and tryParseUnit agree on success. For a unit whose label does not match,
        // tryParseUnit gives nullopt where parseUnit throws FormatException.
        QCOMPARE(DoubleExtension::parseUnit(QStringLiteral("7 kg/m\u00B3 A"), Unit::kgPerCubicMeterA), 7.0);
        QCOMPARE(DoubleExtension::tryParseUnit(QStringLiteral("7 kg/m\u00B3 A"), Unit::kgPerCubicMeterA),
                 7.0);
        QCOMPARE(DoubleExtension::tryParseUnit(QStringLiteral("7 kg/m\u00B3 A"), Unit::kgPerCubicMeter),
                 std::nullopt);
        QVERIFY_THROWS_EXCEPTION(
            FormatException,
            DoubleExtension::parseUnit(QStringLiteral("7 kg/m\u00B3 A"), Unit::gPerCubicMeter));
    }

    void isNotEmptyOrNull()
    {
        QVERIFY(!StringExtension::isNotEmptyOrNull(std::nullopt));
        QVERIFY(!StringExtension::isNotEmptyOrNull(QString()));
        QVERIFY(!StringExtension::isNotEmptyOrNull(QStringLiteral("")));
        // Whitespace counts as content.
        QVERIFY(StringExtension::isNotEmptyOrNull(QStringLiteral(" ")));
    }

    void materialColor_shadesOfThePrimaryColour_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QColor>("shade");
        QTest::newRow("50") << 50 << QColor(144, 168, 193);
        QTest::newRow("100") << 100 << QColor(134, 160, 187);
        QTest::newRow("500 is the colour") << 500 << QColor(0x36, 0x61, 0x8E);
        QTest::newRow("600 darker") << 600 << QColor(49, 87, 128);
        QTest::newRow("900") << 900 << QColor(32, 58, 85);
    }
    void materialColor_shadesOfThePrimaryColour()
    {
        QFETCH(int, key);
        QFETCH(QColor, shade);
        const MaterialColor swatch = MaterialColorExtension::from(QColor(0x36, 0x61, 0x8E));
        QCOMPARE(swatch.primary, QColor(0x36, 0x61, 0x8E));
        // Ten shade keys, from 50 to 900 in ascending order.
        QCOMPARE(swatch.shades.keys(), QList<int>({50, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
        // Key 500 is the given colour itself, and every shade checked is fully opaque.
        QCOMPARE(swatch.shade(key), shade);
        QCOMPARE(swatch.shade(key).alpha(), 255);
    }
};

QTEST_GUILESS_MAIN(TestExtensions)
#include "tst_extensions.moc"
