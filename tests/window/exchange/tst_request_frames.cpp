// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/request_frames.h"
#include "test_bytes.h"

#include <QTest>

// Registered so that whole frames can be kept in a data column.
Q_DECLARE_METATYPE(RequestFrame)

class TestRequestFrames : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the frame's bytes on the wire, the echo text shown for it, the mode set for
    // its reply, and the byte count the reply event waits for.
    void frame_data() {
        QTest::addColumn<RequestFrame>("frame");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<int>("cmdMode");
        QTest::addColumn<int>("threshold");

        // The register-read thresholds follow 5 + 2 × word count: 3 words give 11, 24 give 53, 1
        // gives 7, and 255 give 515.
        QTest::newRow("register read 3 words")
            << registerReadFrame(1, 3, 0, 3) << hexBytes("01 03 00 00 00 03 05 CB")
            << "01 03 00 00 00 03 05 CB " << int(CmdModeRegisterRead) << 11;
        QTest::newRow("register read 24 words")
            << registerReadFrame(1, 3, 0, 24) << hexBytes("01 03 00 00 00 18 45 C0")
            << "01 03 00 00 00 18 45 C0 " << int(CmdModeRegisterRead) << 53;
        QTest::newRow("register read, function 4, start 2")
            << registerReadFrame(1, 4, 2, 1) << hexBytes("01 04 00 02 00 01 90 0A")
            << "01 04 00 02 00 01 90 0A " << int(CmdModeRegisterRead) << 7;
        // The threshold is computed in full, not in a byte.
        QTest::newRow("register read, all bytes 255")
            << registerReadFrame(255, 3, 255, 255) << hexBytes("FF 03 00 FF 00 FF 20 64")
            << "FF 03 00 FF 00 FF 20 64 " << int(CmdModeRegisterRead) << 515;
        // The echo writes the value 10 as a lone A, while the other bytes keep two digits.
        QTest::newRow("identify, its own digit rule")
            << identifyFrame(2, 10) << hexBytes("02 22 01 0A 00 04 D9 C3") << "02 22 01 A 00 04 D9 C3 "
            << int(CmdModeIdentify) << 13;
        QTest::newRow("serial-number read")
            << serialNumberReadFrame(2, 1) << hexBytes("02 23 01 01 00 08 95 C4")
            << "02 23 01 01 00 08 95 C4 " << int(CmdModeSerialNumberRead) << 11;
        // The two address frames share a mode but wait for different counts: 6 bytes for the read
        // and 8 for the change.
        QTest::newRow("address read") << addressReadFrame() << hexBytes("FA 25 02 00 00 01 99 FE")
                                      << "FA 25 02 00 00 01 99 FE " << int(CmdModeAddress) << 6;
        QTest::newRow("address change 1 to 5")
            << addressChangeFrame(1, 5) << hexBytes("01 06 0B 00 00 05 4B ED") << "01 06 0B 00 00 05 4B ED "
            << int(CmdModeAddress) << 8;
        // Nine bytes on the wire, the zero after the CRC not echoed.
        QTest::newRow("sensor search") << sensorSearchFrame() << hexBytes("FA 25 05 01 00 02 89 4B 00")
                                       << "FA 25 05 01 00 02 89 4B " << int(CmdModeSensorSearch) << 6;
        QTest::newRow("serial-number write")
            << serialNumberWriteFrame(2, 1, {0x28, 0, 0, 0, 0, 0, 0, 0})
            << hexBytes("02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC")
            << "02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC " << int(CmdModeSerialNumberWrite) << 13;
        // The eight serial bytes go on the wire in the order given, right after the second
        // argument.
        QTest::newRow("serial-number write, serial in order")
            << serialNumberWriteFrame(1, 5, {0x28, 0xFF, 0x4C, 0x1A, 0x03, 0x16, 0x04, 0x9E})
            << hexBytes("01 22 0C 05 28 FF 4C 1A 03 16 04 9E FF 41")
            << "01 22 0C 05 28 FF 4C 1A 03 16 04 9E FF 41 " << int(CmdModeSerialNumberWrite) << 13;
    }
    // Bytes are compared as upper-case spaced hex, so a mismatch prints in the same form as the
    // table.
    void frame() {
        QFETCH(RequestFrame, frame);
        QFETCH(QByteArray, wire);
        QFETCH(QString, echo);
        QFETCH(int, cmdMode);
        QFETCH(int, threshold);

        QCOMPARE(frame.bytes.toHex(' ').toUpper(), wire.toHex(' ').toUpper());
        QCOMPARE(frame.echo, echo);
        QCOMPARE(int(frame.cmdMode), cmdMode);
        QCOMPARE(frame.threshold, threshold);
    }
};

QTEST_APPLESS_MAIN(TestRequestFrames)
#include "tst_request_frames.moc"
