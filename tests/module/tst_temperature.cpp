// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/temperature.h"

#include <QTest>

// The tests read the 16-bit temperature word in both directions and check the word that means "no
// reading".
class TestTemperature : public QObject {
    Q_OBJECT

private slots:
    void word_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("hundredths");
        QTest::addColumn<QString>("text");
        // The text always has two decimals, even for zero.
        QTest::newRow("zero") << 0 << 0 << "0.00";
        QTest::newRow("one hundredth") << 1 << 1 << "0.01";
        QTest::newRow("five hundredths") << 5 << 5 << "0.05";
        QTest::newRow("tenths") << 10 << 10 << "0.10";
        QTest::newRow("25 degrees") << 2500 << 2500 << "25.00";
        // Words from 0 to 20000 are positive hundredths, so 20000 is the highest temperature,
        // 200.00.
        QTest::newRow("highest positive") << 20000 << 20000 << "200.00";
        // Words above 20000 are negative: 65536 is subtracted, so 20001 becomes 20001 - 65536 =
        // -45535.
        QTest::newRow("lowest negative") << 20001 << -45535 << "-455.35";
        // The word 0xFF38 is 65336. Subtracting 65536 gives -200 hundredths, which is "-2.00".
        QTest::newRow("-2 degrees") << 0xFF38 << -200 << "-2.00";
        QTest::newRow("-0.02") << 65534 << -2 << "-0.02";
        // Not 0x7FFF: the sign boundary lies at 20000.
        QTest::newRow("0x7FFF") << 0x7FFF << 32767 - 65536 << "-327.69";
    }
    void word() {
        QFETCH(int, word);
        QFETCH(int, hundredths);
        QFETCH(QString, text);
        // The same word goes through three readers: raw hundredths, the optional value, and the
        // text.
        QCOMPARE(temperatureHundredths(quint16(word)), hundredths);
        QCOMPARE(temperatureFromWord(quint16(word)), std::optional<int>(hundredths));
        QCOMPARE(temperatureText(quint16(word)), text);
        // The reverse conversion is checked only for hundredths not below kLowestHundredths. Where
        // it is checked, it must give back the same word.
        if (hundredths >= kLowestHundredths)
            QCOMPARE(temperatureWord(hundredths), std::optional<quint16>(quint16(word)));
    }

    void noReading() {
        // The no-reading word is shown as a bare "0" without decimals, and it carries no value.
        QCOMPARE(temperatureText(kNoReadingWord), QStringLiteral("0"));
        QCOMPARE(temperatureFromWord(kNoReadingWord), std::nullopt);
        // No value is written back as the no-reading word.
        QCOMPARE(temperatureWord(std::nullopt), std::optional<quint16>(kNoReadingWord));
    }

    // Temperatures no word carries: -0.01 would be the word of no reading.
    void noWord_data() {
        QTest::addColumn<int>("hundredths");
        QTest::newRow("-0.01") << -1;
        // 20001 would read back as a negative value, so it has no word.
        QTest::newRow("above 200") << 20001;
        // -45536 + 65536 is 20000, which would read back as +200.00.
        QTest::newRow("below -455.35") << -45536;
    }
    void noWord() {
        QFETCH(int, hundredths);
        QCOMPARE(temperatureWord(hundredths), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestTemperature)
#include "tst_temperature.moc"
