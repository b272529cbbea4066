// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/crc16.h"
#include "module/hex_text.h"
#include "test_bytes.h"

#include <QTest>

// Checks the CRC-16 used on the wire, the two-digit byte format, and the three hex-text layouts
// built on it, each against fixed bytes.
class TestHexText : public QObject {
    Q_OBJECT

private slots:
    // An empty input gives 0xFFFF, the register's start value with nothing folded in; a frame
    // followed by its own CRC, low byte first, folds to 0x0000.
    void crc_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("register read") << hexBytes("01 03 00 00 00 03") << 0xCB05;
        QTest::newRow("nothing covered") << QByteArray() << 0xFFFF;
        // A correct frame checked with its own CRC leaves zero.
        QTest::newRow("frame with its crc") << hexBytes("01 03 00 00 00 03 05 CB") << 0x0000;
    }
    void crc() {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        // QTest columns hold int, so the expected CRC is cast to quint16 before comparing.
        QCOMPARE(crc16Modbus(data), quint16(crc));
    }

    // The read frame's CRC is 0xCB05; its low byte 0x05 must come before 0xCB, as in the "frame
    // with its crc" row.
    void crcByteOrder() {
        const quint16 crc = crc16Modbus(hexBytes("01 03 00 00 00 03"));
        QCOMPARE(crcLowByte(crc), quint8(0x05)); // goes first on the wire
        QCOMPARE(crcHighByte(crc), quint8(0xCB));
    }

    // The rows cross each nibble boundary: 9 to 10 turns a digit into a letter, and 15 to 16
    // carries into the high digit. Each result has two uppercase characters, with a leading zero
    // where needed.
    void formatHex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("9") << 9 << "09";
        QTest::newRow("10") << 10 << "0A";
        QTest::newRow("15") << 15 << "0F";
        QTest::newRow("16") << 16 << "10";
        QTest::newRow("171") << 171 << "AB";
        QTest::newRow("255") << 255 << "FF";
    }
    void formatHex() {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(FormatHex(quint8(byte)), text);
    }

    // The request text puts a space after each byte and the reply text puts one before it; empty
    // data gives an empty string in both. Lowercase "0a" in the input still shows as "0A".
    void hexTexts_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        QTest::newRow("01 0F 10") << hexBytes("01 0F 10") << "01 0F 10 "
                                  << " 01 0F 10";
        QTest::newRow("low and high bytes") << hexBytes("00 FF 0a") << "00 FF 0A "
                                            << " 00 FF 0A";
        QTest::newRow("register reply")
            << hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54") << "01 03 06 09 C4 FF 38 FF FF 60 54 "
            << " 01 03 06 09 C4 FF 38 FF FF 60 54";
    }
    void hexTexts() {
        QFETCH(QByteArray, data);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QCOMPARE(requestHexText(data), request);
        QCOMPARE(replyHexText(data), reply);
    }

    // Reply handlers find byte k at character 3k + 2 (counting from 1) of the reply text.
    void replyBytePositions() {
        const QByteArray reply = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        const QString text = replyHexText(reply);
        // Eleven bytes at three characters each give 33 characters, with no trailing space.
        QCOMPARE(text.size(), 33);
        for (int k = 0; k < reply.size(); ++k) {
            QCOMPARE(text.at(3 * k), QLatin1Char(' '));
            QCOMPARE(text.mid(3 * k + 1, 2), FormatHex(quint8(reply.at(k))));
        }
    }

    // Unlike FormatHex, this layout drops the leading zero of a byte whose low nibble is a letter:
    // 0A shows as "A" and 0F as "F". 00 and 05 keep both digits, and every byte is followed by a
    // space.
    void identifyHexText_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("identify frame") << hexBytes("02 22 01 0A 00 04 D9 C3") << "02 22 01 A 00 04 D9 C3 ";
        QTest::newRow("zero") << hexBytes("00") << "00 ";
        QTest::newRow("digit") << hexBytes("05") << "05 ";
        QTest::newRow("two digits") << hexBytes("22") << "22 ";
        QTest::newRow("0x10") << hexBytes("10") << "10 ";
        QTest::newRow("0x99") << hexBytes("99") << "99 ";
        QTest::newRow("single letter F") << hexBytes("0F") << "F ";
        QTest::newRow("letter first") << hexBytes("A0") << "A0 ";
        QTest::newRow("0xFF") << hexBytes("FF") << "FF ";
        // Digit then D or E: shown as it is, not read as an exponent.
        QTest::newRow("0x1D") << hexBytes("1D") << "1D ";
        QTest::newRow("0x2E") << hexBytes("2E") << "2E ";
        QTest::newRow("0x9E") << hexBytes("9E") << "9E ";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void identifyHexText() {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        // The slot has the same name, so the free function needs the global qualifier to be
        // reached from inside the class.
        QCOMPARE(::identifyHexText(data), text);
    }
};

// No QApplication is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestHexText)
#include "tst_hex_text.moc"
