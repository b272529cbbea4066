// SPDX-License-Identifier: GPL-3.0-or-later
// The serial-number operations as a person uses them: typed and clicked in the sensor operations
// window of the whole tool, with its real timers.

#include "message_texts.h"
#include "window_rig.h"

#include "sensors/serial_number_tables.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace SerialNumberText;

namespace {

void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Builds the module's answer to a write request: the request's first two bytes, then 0x08, then
// the eight serial bytes from request bytes 4 to 11, then two fixed bytes. For example, 01 22 0C
// 03 28 03 … gives 01 22 08 28 03 … 12 34.
QByteArray writeReply(const QByteArray& request) {
    return request.left(2) + char(0x08) + request.mid(4, 8) + QByteArray("\x12\x34", 2);
}

} // namespace

// Drives the whole tool through WindowRig, typing into and clicking the real widgets with QTest
// while a fake link records frames and delivers replies.
class TestSerialNumbersWindow : public QObject {
    Q_OBJECT

private slots:
    void readOneTypedThenNext() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* operations = rig.showSensorOperations();
        QVERIFY(operations);
        Form& f = rig.form();
        typeInto(f.txtSensorid2, "3");
        typeInto(f.txtDataLength, "4");
        click(f.cmdReadSensorID);
        // The read request for sensor 3 starts 01 23 01 03 00 08.
        QVERIFY(rig.sentFrames().value(0).startsWith("01 23 01 03 00 08"));
        rig.link.deliver(hexBytes("01 23 08 28 03 6B 1D 4E 0A 00 C5 12 34"));
        QCOMPARE(operations->observationView()->toPlainText(),
                 QStringLiteral("03:   28 03 6B 1D 4E 0A 00 C5\n"));
        // After the reply, the observation view lists sensor 3's number, and the sensor box moves
        // from 3 to 4.
        QCOMPARE(f.txtSensorid2->text(), QStringLiteral("4"));
    }

    // Entries go out tick by tick, every 2 s (the timings themselves: bench-sn-write).
    void automaticWritingOfThreeByClick() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* operations = rig.showSensorOperations();
        QVERIFY(operations);
        Form& f = rig.form();
        QFile list(rig.programDirectory.filePath("three.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("3\r\n\"28 01 00 00 00 00 00 01\"\r\n\"28 02 00 00 00 00 00 02\"\r\n\"28 03 00 00 00 00 "
                   "00 03\"\r\n");
        list.close();
        rig.dialogs.fileAnswers << list.fileName();
        click(f.cmdOpenFile);
        QCOMPARE(rig.window->serialNumbers().ChennelNum, qint16(3));

        click(f.cmdWriteAllSn);
        QCOMPARE(f.Timer3->interval(), 2000);
        // Each timer tick puts exactly one more frame on the link, and writeReply echoes that
        // frame's serial bytes back as the module would.
        for (int entry = 1; entry <= 3; ++entry) {
            QVERIFY(tickNow(f.Timer3));
            QCOMPARE(rig.link.frames.size(), entry);
            rig.link.deliver(writeReply(rig.link.frames.last()));
        }
        // The done message is polled with QTRY_COMPARE, which processes events until the message
        // shows or the wait runs out.
        QTRY_COMPARE(rig.dialogs.texts().value(0), kWritingDone);
        QCOMPARE(f.Timer3->interval(), 0);
        QCOMPARE(f.txtObjSensorid->text(), QStringLiteral("3"));
        QVERIFY(rig.sentFrames().value(2).startsWith("01 22 0C 03 28 03"));
        QVERIFY(operations->observationView()->toPlainText().endsWith(
            QStringLiteral("成功将编号为:3的传感器序列号写为：28 03 00 00 00 00 00 03 \n")));

        // The cursor typed by hand, then 下一个: the entry after it, or the wrap past the count.
        typeInto(f.txtObjSensorid, "1");
        // From a typed 1, "下一个" writes entry 2. From a typed 3 it goes past the count, shows the
        // wrap notice, resets the box to 1 and sends nothing, so the frames stay at 4.
        click(f.cmdWriteNext);
        QVERIFY(rig.sentFrames().last().startsWith("01 22 0C 02 28 02"));
        typeInto(f.txtObjSensorid, "3");
        click(f.cmdWriteNext);
        QCOMPARE(rig.dialogs.texts().last(), QStringLiteral("导入的序列号条数仅为3,下一个就循环操作了！"));
        QCOMPARE(f.txtObjSensorid->text(), QStringLiteral("1"));
        QCOMPARE(rig.link.frames.size(), 4);
    }
};

QTEST_MAIN(TestSerialNumbersWindow)
#include "tst_serial_numbers_window.moc"
