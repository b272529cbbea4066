// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/numbers.h"

#include <QLocale>
#include <QTest>
#include <cmath>
#include <limits>

namespace {
// kMin and kMax are the ends that integerPartOf, roundHalfEven and steppedInteger saturate to,
// instead of wrapping, when a value lies outside 64 bits.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// In the byte columns, -1 means "no byte expected". No real byte lies outside 0..255, so -1 cannot
// clash with a real one.
constexpr int kNoByte = -1;

// The text rows are written with "." as the decimal point and "," as the group separator, as in the
// C, English and Chinese locales.
bool systemLocaleWritesLikeC() {
    // All four symbols are checked because the rows depend on each of them. In a locale whose
    // decimal point is ",", the text "1,000" would read as one rather than a thousand, so the data
    // functions skip the test instead of failing.
    const QLocale system = QLocale::system();
    return system.decimalPoint() == QStringLiteral(".") && system.groupSeparator() == QStringLiteral(",") &&
           system.negativeSign() == QStringLiteral("-") && system.zeroDigit() == QStringLiteral("0");
}
} // namespace

// Each _data slot fills a table of rows. The slot of the same name then runs once per row and
// fetches each value by its column name.
class TestNumbers : public QObject {
    Q_OBJECT

private slots:
    // Calling QSKIP inside a _data function skips every row of fromText, not just one row.
    void fromText_data() {
        if (!systemLocaleWritesLikeC())
            QSKIP("the rows are written for a locale like C: ASCII digits, \".\" and \",\"");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        // integerPart is the floor of the number, not its truncation; the "-0.5" row below shows
        // the difference.
        QTest::addColumn<qint64>("integerPart");
        // byte is what byteFromText gives. It follows the integer part and never rounds.
        QTest::addColumn<int>("byte");

        QTest::newRow("zero") << "0" << true << 0.0 << qint64(0) << 0;
        QTest::newRow("255") << "255" << true << 255.0 << qint64(255) << 255;
        QTest::newRow("256") << "256" << true << 256.0 << qint64(256) << kNoByte;
        // The fraction is dropped, not rounded: 2.7 gives integer part 2 and byte 2, not 3.
        QTest::newRow("fraction rounds down") << "2.7" << true << 2.7 << qint64(2) << 2;
        // Every text whose integer part is at most 255 is a byte, so 255.9 still gives 255.
        QTest::newRow("just below 256") << "255.9" << true << 255.9 << qint64(255) << 255;
        // The floor of -0.5 is -1, not 0. That places it below the byte range, even though the
        // number itself is above -1.
        QTest::newRow("negative fraction rounds down") << "-0.5" << true << -0.5 << qint64(-1) << kNoByte;
        // Negative zero has integer part 0. It counts as the byte 0, not as a value below zero.
        QTest::newRow("negative zero") << "-0" << true << 0.0 << qint64(0) << 0;
        QTest::newRow("-1") << "-1" << true << -1.0 << qint64(-1) << kNoByte;
        QTest::newRow("surrounding blanks") << " 5 " << true << 5.0 << qint64(5) << 5;
        QTest::newRow("tab and newline") << "\t7\n" << true << 7.0 << qint64(7) << 7;
        QTest::newRow("plus sign") << "+5" << true << 5.0 << qint64(5) << 5;
        QTest::newRow("no leading digit") << ".5" << true << 0.5 << qint64(0) << 0;
        QTest::newRow("no digit after point") << "5." << true << 5.0 << qint64(5) << 5;
        // The exponent form is read: 1e3 becomes 1000, which is too large for a byte.
        QTest::newRow("exponent") << "1e3" << true << 1000.0 << qint64(1000) << kNoByte;
        QTest::newRow("exponent to a byte") << "2.5E1" << true << 25.0 << qint64(25) << 25;
        // The locale's own grouping is accepted where it is well placed, never elsewhere.
        QTest::newRow("group separator") << "1,000" << true << 1000.0 << qint64(1000) << kNoByte;
        // "1,0" is refused as a whole. The misplaced separator is not skipped, so it does not
        // become 10.
        QTest::newRow("misplaced group separator") << "1,0" << false << 0.0 << qint64(0) << kNoByte;
        // The number stays 1e300. Only the integer part saturates, to kMax.
        QTest::newRow("huge") << "1e300" << true << 1e300 << kMax << kNoByte;
        QTest::newRow("huge negative") << "-1e300" << true << -1e300 << kMin << kNoByte;
        QTest::newRow("empty") << "" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("blanks only") << "   " << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("letters") << "abc" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("trailing letter") << "5a" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("hex prefix") << "0x10" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("inner blank") << "1 000" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("sign only") << "-" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("double sign") << "--1" << false << 0.0 << qint64(0) << kNoByte;
        // Infinities and NaN are refused even though a double can hold them; only finite numbers
        // count.
        QTest::newRow("infinity") << "inf" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("negative infinity") << "-inf" << false << 0.0 << qint64(0) << kNoByte;
        QTest::newRow("not a number") << "nan" << false << 0.0 << qint64(0) << kNoByte;
        // 1e400 is beyond the largest double, so it is refused instead of becoming infinity.
        QTest::newRow("overflow") << "1e400" << false << 0.0 << qint64(0) << kNoByte;
        // A full-width digit is refused. Only the digits of the locale's own zero digit, checked
        // above, are read.
        QTest::newRow("full-width digit") << QStringLiteral("\uFF12") << false << 0.0 << qint64(0) << kNoByte;
    }
    // All three readers run on the same text. numberFromText and integerPartOf must agree on
    // whether the text is a number at all.
    void fromText() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        QFETCH(qint64, integerPart);
        QFETCH(int, byte);

        const std::optional<double> value = numberFromText(text);
        QCOMPARE(value.has_value(), isNumber);
        const std::optional<qint64> whole = integerPartOf(text);
        QCOMPARE(whole.has_value(), isNumber);
        if (isNumber) {
            QCOMPARE(*value, number);
            QCOMPARE(*whole, integerPart);
        }
        // The byte check runs on every row, including non-numbers. Each of those must give no byte
        // as well.
        const std::optional<quint8> asByte = byteFromText(text);
        QCOMPARE(asByte.has_value(), byte != kNoByte);
        if (asByte)
            QCOMPARE(int(*asByte), byte);
    }

    // Exact halves go to the even neighbour; every other value goes to the nearest integer.
    void roundHalfEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("rounded");
        QTest::newRow("2.5") << 2.5 << qint64(2);
        QTest::newRow("3.5") << 3.5 << qint64(4);
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        // 1000.5 lies halfway between 1000 and 1001, so it goes to the even one, 1000.
        QTest::newRow("1000.5") << 1000.5 << qint64(1000);
        QTest::newRow("60000.6") << 60000.6 << qint64(60001);
        QTest::newRow("2.4") << 2.4 << qint64(2);
        // This is the largest double below one half. Adding 0.5 to it in double arithmetic gives
        // exactly 1.0, so the expected 0 holds only if the rounding does not add a half and then
        // floor.
        QTest::newRow("largest below a half") << 0.49999999999999994 << qint64(0);
        // Just above the half, 2.5000000001 goes up to 3 even though 2 is even.
        QTest::newRow("just above a half") << 2.5000000001 << qint64(3);
        // Negative halves follow the same rule: -0.5 goes to 0, -2.5 to -2, and -3.5 to -4.
        QTest::newRow("-0.5") << -0.5 << qint64(0);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("-3.5") << -3.5 << qint64(-4);
        QTest::newRow("-2.6") << -2.6 << qint64(-3);
        // A result outside 64 bits saturates at kMax, or at kMin for the negative row, rather than
        // wrapping.
        QTest::newRow("huge") << 1e300 << kMax;
        QTest::newRow("huge negative") << -1e300 << kMin;
    }
    void roundHalfEven() {
        QFETCH(double, value);
        QFETCH(qint64, rounded);
        // The :: prefix reaches the free function. Without it, the name would find this slot,
        // which has the same name.
        QCOMPARE(::roundHalfEven(value), rounded);
    }

    // Values that cannot come from a box still saturate instead of overflowing.
    void integerPartOfOutOfRange_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("integerPart");
        // 2^63 is exactly representable as a double and is one above kMax, so it must saturate.
        QTest::newRow("2^63") << 9223372036854775808.0 << kMax;
        // -2^63 equals kMin exactly, so this row checks the bottom edge without any saturation.
        QTest::newRow("-2^63") << -9223372036854775808.0 << kMin;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << kMax;
        QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << kMin;
        // NaN maps to kMin, the same result as negative infinity.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << kMin;
    }
    void integerPartOfOutOfRange() {
        QFETCH(double, value);
        QFETCH(qint64, integerPart);
        // With a double argument, integerPartOf gives a plain qint64 rather than an optional. The
        // rows of steppedInteger_data use it directly as a value.
        QCOMPARE(integerPartOf(value), integerPart);
        // Every saturated result must also be refused by byteFromInteger.
        QVERIFY(!::byteFromInteger(integerPartOf(value)));
    }

    // One more or one less than a box's integer part, which may be either end of 64 bits.
    void steppedInteger_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("result");
        QTest::newRow("1 + 1") << qint64(1) << qint64(1) << qint64(2);
        QTest::newRow("0 - 1") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("max - 1") << kMax << qint64(-1) << kMax - 1;
        QTest::newRow("min + 1") << kMin << qint64(1) << kMin + 1;
        // At the ends, a step in the outward direction leaves the value unchanged instead of
        // wrapping: kMax + 1 stays kMax, and kMin - 1 stays kMin.
        QTest::newRow("max + 1 stays") << kMax << qint64(1) << kMax;
        QTest::newRow("min - 1 stays") << kMin << qint64(-1) << kMin;
        // These rows tie the two helpers together. A box holding -1e300 saturates to kMin, and
        // stepping it down keeps it there.
        QTest::newRow("integer part of -1e300, - 1") << integerPartOf(-1e300) << qint64(-1) << kMin;
        QTest::newRow("integer part of 1e300, + 1") << integerPartOf(1e300) << qint64(1) << kMax;
    }
    void steppedInteger() {
        QFETCH(qint64, value);
        QFETCH(qint64, step);
        QFETCH(qint64, result);
        QCOMPARE(::steppedInteger(value, step), result);
    }

    // Only the values 0 through 255 are bytes.
    void byteFromInteger_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("byte");
        QTest::newRow("0") << qint64(0) << 0;
        QTest::newRow("255") << qint64(255) << 255;
        QTest::newRow("-1") << qint64(-1) << kNoByte;
        QTest::newRow("256") << qint64(256) << kNoByte;
        // The extremes guard against a narrowing cast. kMin has the low byte 0x00 and kMax has
        // 0xFF, so keeping only the low eight bits would wrongly give 0 or 255.
        QTest::newRow("smallest") << kMin << kNoByte;
        QTest::newRow("largest") << kMax << kNoByte;
    }
    void byteFromInteger() {
        QFETCH(qint64, value);
        QFETCH(int, byte);
        const std::optional<quint8> result = ::byteFromInteger(value);
        QCOMPARE(result.has_value(), byte != kNoByte);
        if (result)
            QCOMPARE(int(*result), byte);
    }

    // Bare hex digits of either case are accepted, with any number of leading zeros, up to FF.
    // Signs, prefixes and blanks are refused.
    void hexByteFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("byte");
        QTest::newRow("28") << "28" << 0x28;
        QTest::newRow("0") << "0" << 0x00;
        QTest::newRow("lower case") << "a5" << 0xA5;
        QTest::newRow("0F") << "0F" << 0x0F;
        QTest::newRow("F") << "F" << 0x0F;
        QTest::newRow("leading zeros") << "00F" << 0x0F;
        // Leading zeros do not count against the length: twelve digits still give FF.
        QTest::newRow("many leading zeros") << "0000000000FF" << 0xFF;
        QTest::newRow("FF") << "FF" << 0xFF;
        QTest::newRow("empty") << "" << kNoByte;
        // 1FF is 511, which is above 255.
        QTest::newRow("above FF") << "1FF" << kNoByte;
        QTest::newRow("100") << "100" << kNoByte;
        // Twenty hex digits make 80 bits. They must be refused, not wrapped into some byte.
        QTest::newRow("long") << "FFFFFFFFFFFFFFFFFFFF" << kNoByte;
        QTest::newRow("not a hex digit") << "G1" << kNoByte;
        QTest::newRow("minus") << "-1" << kNoByte;
        QTest::newRow("plus") << "+1" << kNoByte;
        // The x of a 0x prefix is no hex digit, so the whole text is refused.
        QTest::newRow("prefix") << "0x28" << kNoByte;
        QTest::newRow("leading blank") << " 28" << kNoByte;
        QTest::newRow("trailing blank") << "28 " << kNoByte;
        QTest::newRow("inner blank") << "2 8" << kNoByte;
        // Full-width digits are refused; only ASCII hex digits count.
        QTest::newRow("full-width digits") << QStringLiteral("\uFF12\uFF18") << kNoByte;
    }
    void hexByteFromText() {
        QFETCH(QString, text);
        QFETCH(int, byte);
        const std::optional<quint8> result = ::hexByteFromText(text);
        QCOMPARE(result.has_value(), byte != kNoByte);
        if (result)
            QCOMPARE(int(*result), byte);
    }

    // The expected strings use "." and "-", so this test is skipped under the same condition as
    // fromText.
    void shortestDecimalText_data() {
        if (!systemLocaleWritesLikeC())
            QSKIP("the rows are written for a locale like C: ASCII digits, \".\" and \",\"");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0";
        // Negative zero is written without a sign.
        QTest::newRow("-0") << -0.0 << "0";
        QTest::newRow("1") << 1.0 << "1";
        QTest::newRow("-3") << -3.0 << "-3";
        QTest::newRow("0.5") << 0.5 << "0.5";
        QTest::newRow("-0.25") << -0.25 << "-0.25";
        // No group separator is written, even though the locale has one.
        QTest::newRow("no group separator") << 60000.0 << "60000";
        // Large values are written out in full, with all 22 characters, instead of with an
        // exponent.
        QTest::newRow("no exponent") << 1e21 << "1000000000000000000000";
        // 0.1 is written as the shortest text that reads back as the same double, not as its long
        // binary expansion.
        QTest::newRow("binary fraction") << 0.1 << "0.1";
    }
    void shortestDecimalText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The test first compares the exact text, then reads that text back through
        // numberFromText.
        QCOMPARE(::shortestDecimalText(value), text);
        // What goes into a box reads back as the same number.
        QCOMPARE(numberFromText(::shortestDecimalText(value)), std::optional<double>(value));
    }

    void shortestDecimalTextOfInteger_data() {
        if (!systemLocaleWritesLikeC())
            QSKIP("the rows are written for a locale like C: ASCII digits, \".\" and \",\"");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("24") << qint64(24) << "24";
        QTest::newRow("-3") << qint64(-3) << "-3";
        QTest::newRow("no group separator") << qint64(1234567) << "1234567";
        // kMax is written exactly. Going through a double would print 9223372036854775808, because
        // that double is the nearest one to kMax.
        QTest::newRow("largest") << kMax << "9223372036854775807";
    }
    void shortestDecimalTextOfInteger() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        // The qint64 overload is called here, the one with the same name as the double version.
        QCOMPARE(::shortestDecimalText(value), text);
    }
};

// QTEST_APPLESS_MAIN is used because these helpers need no application object and no widgets. The
// .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
