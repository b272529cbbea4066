// SPDX-License-Identifier: GPL-3.0-or-later
// Reading serial numbers back, the read-all sequence and the save, on the real form.

#include "message_texts.h"
#include "sensors_rig.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace SerialNumberText;

namespace {

// First six bytes of each frame: what the read asked for.
QStringList requestBodies(const SensorsRig& rig) {
    // Seventeen characters are six two-digit hex bytes with their five separating spaces, as in
    // "01 23 01 01 00 08". Whatever follows in the frame is left out of the comparison.
    QStringList bodies;
    for (const QString& frame : rig.sentFrames())
        bodies << frame.left(17);
    return bodies;
}

} // namespace

class TestSerialNumberReadout : public QObject {
    Q_OBJECT

private slots:
    // With every field at its default, one click sends a read for sensor 1, advances the counter
    // to 2, and clears TXTSN. It also keeps TXTSN shown and PictureShow hidden.
    void readOneAtTheDefaults() {
        SensorsRig rig;
        rig.form.TXTSN->setPlainText("old");
        rig.readout.cmdReadSensorIDClick();
        QCOMPARE(requestBodies(rig), QStringList{"01 23 01 01 00 08"});
        QCOMPARE(rig.link.rThreshold(), 11);
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("2"));
        QCOMPARE(rig.txtsn(), QString());
        QVERIFY(rig.form.PictureShow->isHidden());
        QVERIFY(!rig.form.TXTSN->isHidden());

        // The reply becomes a line of the read's sensor number in two hex digits, three spaces and
        // the serial. The serial is also stored at SnTable[1].
        rig.link.deliver(serialReply(1, 0x23, "28 FF 4C 1A 03 16 04 9E"));
        QCOMPARE(rig.txtsn(), lines("01:   28 FF 4C 1A 03 16 04 9E\r\n"));
        QCOMPARE(rig.tables.SnTable[1], QStringLiteral("28 FF 4C 1A 03 16 04 9E"));

        // The second click sends no frame. It shows only kReadDone, under the title checked below,
        // and leaves the counter at 2.
        rig.readout.cmdReadSensorIDClick(); // past the limit of 1
        QCOMPARE(rig.link.frames.size(), 1);
        QCOMPARE(rig.dialogs.texts(), QStringList{kReadDone});
        QCOMPARE(rig.dialogs.messages[0].title, QStringLiteral("系统提示"));
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("2"));
    }

    void replyLineAndTable_data() {
        // The counter column holds the value after the send, so the reply belongs to the sensor
        // before it: "11" lists sensor 10 as "0A" and stores slot 10, and "71" lists 70 as "46".
        QTest::addColumn<QString>("counter"); // after the read was sent
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("stored"); // SnTable index changed, -1 none
        QTest::addColumn<QString>("serial");
        const QByteArray full = serialReply(1, 0x23, "28 FF 4C 1A 03 16 04 9E");
        QTest::newRow("sensor 10") << "11" << full << "0A:   28 FF 4C 1A 03 16 04 9E\r\n"
                                   << 10 << "28 FF 4C 1A 03 16 04 9E";
        // Sensor 70 is listed but not stored, since stores beyond slot 64 change nothing.
        QTest::newRow("sensor 70: listed, not stored") << "71" << full << "46:   28 FF 4C 1A 03 16 04 9E\r\n"
                                                       << -1 << "";
        // The first six reply bytes keep only three serial bytes, so both the line and slot 2
        // carry "28 FF 4C".
        QTest::newRow("cut short") << "3" << full.left(6) << "02:   28 FF 4C\r\n" << 2 << "28 FF 4C";
        // A reply from address 7 is still listed and stored, here under sensor 1.
        QTest::newRow("another address")
            << "2" << serialReply(7, 0x23, "28 00 00 00 00 00 00 01") << "01:   28 00 00 00 00 00 00 01\r\n"
            << 1 << "28 00 00 00 00 00 00 01";
        // Integer parts at either end of 64 bits: one less is still no byte, and no overflow.
        QTest::newRow("counter -1e300") << "-1e300" << full << "00:   28 FF 4C 1A 03 16 04 9E\r\n"
                                        << 0 << "28 FF 4C 1A 03 16 04 9E";
        // Counters of -1e300 and 1e300 both land on sensor 00 and slot 0, with no overflow along
        // the way.
        QTest::newRow("counter 1e300") << "1e300" << full << "00:   28 FF 4C 1A 03 16 04 9E\r\n"
                                       << 0 << "28 FF 4C 1A 03 16 04 9E";
    }
    void replyLineAndTable() {
        QFETCH(QString, counter);
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QFETCH(int, stored);
        QFETCH(QString, serial);
        SensorsRig rig;
        rig.form.txtSensorid2->setText(counter);
        rig.readout.serialNumberReadReply(reply);
        QCOMPARE(rig.txtsn(), lines(line));
        // Every slot from 0 to 64 is checked, so exactly one slot changes, or none when stored is
        // -1.
        for (int i = 0; i < 65; ++i)
            QCOMPARE(rig.tables.SnTable[size_t(i)], i == stored ? serial : QString());
    }

    // Read-all resets the counter from 5 to 1, clears TXTSN and sets Timer6 to 1000 without
    // sending anything. Each tick6 then sends one read, which the loop answers at once.
    void readAllWithLimitEightThenSave() {
        SensorsRig rig;
        rig.form.txtDataLength->setText("8");
        rig.form.txtSensorid2->setText("5");
        rig.form.TXTSN->setPlainText("old");
        rig.readout.cmdReadSNAllClick();
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("1"));
        QCOMPARE(rig.txtsn(), QString());
        QCOMPARE(rig.form.Timer6->interval(), 1000);
        QVERIFY(rig.link.frames.isEmpty()); // the first read comes with the first tick

        for (int tick = 1; tick <= 8; ++tick) {
            rig.tick6();
            rig.link.deliver(serialReply(
                1, 0x23,
                qPrintable(QStringLiteral("28 %1 6B 1D 4E 0A 00 C5").arg(tick, 2, 10, QChar(u'0')))));
        }
        QCOMPARE(rig.link.frames.size(), 8);
        QCOMPARE(requestBodies(rig).last(), QStringLiteral("01 23 01 08 00 08"));
        QCOMPARE(rig.form.Timer6->interval(), 1000);
        // The ninth tick finds the counter at 9, past the limit of 8. It shows kReadDone, stops
        // Timer6 with an interval of 0, and leaves the counter at 9.
        rig.tick6();
        QCOMPARE(rig.dialogs.texts(), QStringList{kReadDone});
        QCOMPARE(rig.form.Timer6->interval(), 0);
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("9"));
        QCOMPARE(rig.txtsn().count(u'\n'), 8);

        // The answer "eight" has no suffix, so the file is written as "eight.txt". The save sets
        // the counter to 8 and ChennelNum to 8, one below the 9 the run left.
        rig.dialogs.fileAnswers << rig.path("eight");
        rig.readout.cmdSaveSnClick();
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("8"));
        QCOMPARE(rig.tables.ChennelNum, qint16(8));
        const QByteArray file = SensorsRig::readFile(rig.path("eight.txt"));
        QVERIFY(file.startsWith("8\r\n\"28 01 6B 1D 4E 0A 00 C5\"\r\n"));
        QVERIFY(file.endsWith("\"28 08 6B 1D 4E 0A 00 C5\"\r\n"));
        // The count line plus eight quoted entries make nine line endings.
        QCOMPARE(file.count('\n'), 9);
    }

    // Mend: after all 24 the save writes 24 entries, not 23.
    void saveAfterAllTwentyFourWritesTwentyFour() {
        SensorsRig rig;
        rig.form.txtDataLength->setText("24");
        rig.readout.cmdReadSNAllClick();
        for (int tick = 1; tick <= 24; ++tick) {
            rig.tick6();
            rig.link.deliver(serialReply(1, 0x23, "28 AA BB CC DD EE 00 11"));
        }
        // The tick after the 24th reply ends the run. Unlike the limit-8 run, which left 9, the
        // counter stays at 24 here, so the save keeps all 24 entries.
        rig.tick6();
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("24"));
        QCOMPARE(rig.form.Timer6->interval(), 0);

        // Two answers are queued because each save opens one dialog and takes the next answer in
        // order.
        rig.dialogs.fileAnswers << rig.path("all.txt") << rig.path("again.txt");
        rig.readout.cmdSaveSnClick();
        QCOMPARE(rig.tables.ChennelNum, qint16(24));
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("24"));
        const QByteArray file = SensorsRig::readFile(rig.path("all.txt"));
        QVERIFY(file.startsWith("24\r\n"));
        QCOMPARE(file.count("\"28 AA BB CC DD EE 00 11\"\r\n"), 24);
        rig.readout.cmdSaveSnClick(); // the same list again
        QCOMPARE(SensorsRig::readFile(rig.path("again.txt")), file);

        // Once the counter is typed over, the specified count holds again.
        rig.form.txtSensorid2->setText("3");
        rig.dialogs.fileAnswers << rig.path("two.txt");
        rig.readout.cmdSaveSnClick();
        QCOMPARE(rig.tables.ChennelNum, qint16(2));
    }

    // With the default limit of 1, the first tick reads sensor 1 and the next raises kReadDone.
    // Inside that box's loop the timer still runs, and a nested tick sends nothing and adds no
    // second message. The interval falls to 0 only after the box closes.
    void theLastMessageStopsTheSequenceOnlyWhenClosed() {
        SensorsRig rig;
        rig.readout.cmdReadSNAllClick();
        rig.tick6(); // reads 1
        int ticksWhileOpen = 0;
        rig.dialogs.whileOpen = [&] {
            QCOMPARE(rig.form.Timer6->interval(), 1000);
            rig.tick6(); // a tick in the box's event loop does nothing
            ++ticksWhileOpen;
        };
        rig.tick6();
        QCOMPARE(ticksWhileOpen, 1);
        QCOMPARE(rig.dialogs.texts(), QStringList{kReadDone});
        QCOMPARE(rig.form.Timer6->interval(), 0);
    }

    // A counter of -3 is reset to 1 without sending a frame or showing any message. It leaves
    // cmdMode at 3 and PictureShow hidden.
    void counterAtZeroOrBelow() {
        SensorsRig rig;
        rig.form.txtSensorid2->setText("-3");
        rig.sendSequence.expectReply(0);
        rig.readout.cmdReadSensorIDClick();
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("1"));
        QVERIFY(rig.link.frames.isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(rig.sendSequence.cmdMode(), qint16(3));
        QVERIFY(rig.form.PictureShow->isHidden());
    }

    // The limit of 80 lets counters past 24 go out, and the position is written in hex: 70 gives
    // "46". The next value does not follow the rounded position: 2.5 reads sensor 02 and shows 3,
    // while 3.5 reads sensor 04 and shows 4.
    void countersRoundAndAdvance_data() {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("next");
        QTest::newRow("01") << "01"
                            << "01"
                            << "2";
        QTest::newRow("2.5 reads 2") << "2.5"
                                     << "02"
                                     << "3";
        QTest::newRow("3.5 reads 4") << "3.5"
                                     << "04"
                                     << "4";
        QTest::newRow("70 past 24 with the limit 80") << "70"
                                                      << "46"
                                                      << "71";
    }
    void countersRoundAndAdvance() {
        QFETCH(QString, counter);
        QFETCH(QString, position);
        QFETCH(QString, next);
        SensorsRig rig;
        rig.form.txtDataLength->setText("80");
        rig.form.txtSensorid2->setText(counter);
        rig.readout.cmdReadSensorIDClick();
        QCOMPARE(requestBodies(rig), QStringList{"01 23 01 " + position + " 00 08"});
        QCOMPARE(rig.form.txtSensorid2->text(), next);
    }

    // Nothing goes out and the sequence stops, with one message.
    void readsThatCannotGoOut_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("message");
        QTest::newRow("limit no number") << "1"
                                         << "abc"
                                         << "1"
                                         << "你输入的数据长度格式有误!";
        // Sensor numbers must fit a byte, so 256 is refused even under a limit of 300. Likewise
        // 1e11 is refused under 1e12.
        QTest::newRow("sensor 256") << "1"
                                    << "300"
                                    << "256" << kBadReadCounter;
        QTest::newRow("sensor past 16 bits") << "1"
                                             << "1e12"
                                             << "1e11" << kBadReadCounter;
        QTest::newRow("station 256") << "256"
                                     << "24"
                                     << "1"
                                     << "你输入的设备地址格式有误!";
    }
    // Setting Timer6 to 1000 stands in for a running sequence. The first tick refuses, shows its
    // message and stops the timer, so the second tick adds nothing. That leaves one message, no
    // frame and the counter as typed.
    void readsThatCannotGoOut() {
        QFETCH(QString, station);
        QFETCH(QString, limit);
        QFETCH(QString, counter);
        QFETCH(QString, message);
        SensorsRig rig;
        rig.form.txtStationID->setText(station);
        rig.form.txtDataLength->setText(limit);
        rig.form.Timer6->setInterval(1000); // a sequence running
        rig.form.txtSensorid2->setText(counter);
        rig.tick6();
        rig.tick6();
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(), QStringList{message});
        QCOMPARE(rig.form.Timer6->interval(), 0);
        QCOMPARE(rig.form.txtSensorid2->text(), counter);
    }

    void refusedCounters_data() {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("message");
        QTest::newRow("no number") << "x" << kBadCounter;
        QTest::newRow("empty") << "" << kBadCounter;
        QTest::newRow("0") << "0" << kCounterRange;
        QTest::newRow("-3") << "-3" << kCounterRange;
        QTest::newRow("25") << "25" << kCounterRange;
        // 0.9 is refused as out of range, even though the single read rounds its counter.
        QTest::newRow("0.9") << "0.9" << kCounterRange;
    }
    // Read-all and save each refuse the bad counter with the same message. Neither opens a file
    // dialog or writes the file, and the typed counter stays.
    void refusedCounters() {
        QFETCH(QString, counter);
        QFETCH(QString, message);
        SensorsRig rig;
        rig.form.txtSensorid2->setText(counter);
        rig.dialogs.fileAnswers << rig.path("list.txt");
        rig.readout.cmdReadSNAllClick();
        rig.readout.cmdSaveSnClick();
        QCOMPARE(rig.dialogs.texts(), (QStringList{message, message}));
        QCOMPARE(rig.form.Timer6->interval(), 0);
        QVERIFY(rig.dialogs.fileDialogs.isEmpty());
        QVERIFY(!QFileInfo::exists(rig.path("list.txt")));
        QCOMPARE(rig.form.txtSensorid2->text(), counter);

        // A lone read click with a counter that is no number reports kBadReadCounter. The rows out
        // of range are not checked here.
        rig.form.txtSensorid2->setText(counter);
        rig.readout.cmdReadSensorIDClick();
        if (message == kBadCounter)
            QCOMPARE(rig.dialogs.texts().last(), kBadReadCounter);
    }

    // ".txt" is added unless the name already ends with it in lower case, so "list.TXT" is written
    // as "list.TXT.txt".
    void saveDialogAndSuffix_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("written");
        QTest::newRow("list") << "list"
                              << "list.txt";
        QTest::newRow("list.TXT") << "list.TXT"
                                  << "list.TXT.txt";
        QTest::newRow("list.txt") << "list.txt"
                                  << "list.txt";
    }
    void saveDialogAndSuffix() {
        QFETCH(QString, entered);
        QFETCH(QString, written);
        SensorsRig rig;
        rig.tables.SnTable[1] = QStringLiteral("28 FF 4C 1A 03 16 04 9E");
        rig.dialogs.fileAnswers << rig.path(entered);
        rig.readout.cmdSaveSnClick(); // counter at its default 01
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("01"));
        QCOMPARE(rig.tables.ChennelNum, qint16(1));
        QCOMPARE(SensorsRig::readFile(rig.path(written)), QByteArray("1\r\n\"28 FF 4C 1A 03 16 04 9E\"\r\n"));
        // The file listing also proves that no other file, such as the name as typed, was left
        // beside it.
        QCOMPARE(QDir(rig.programDirectory.path()).entryList(QDir::Files), QStringList{written});

        QCOMPARE(rig.dialogs.fileDialogs.size(), 1);
        const RecordingDialogs::FileDialog& dialog = rig.dialogs.fileDialogs[0];
        QVERIFY(dialog.save);
        // The dialog opens in the program folder and asks before overwriting. It filters with
        // "txt|*.txt" and has no title of its own.
        QCOMPARE(dialog.settings.InitDir, rig.programDirectory.path());
        QCOMPARE(dialog.settings.Flags, CommonDialog::OverwritePrompt);
        QCOMPARE(dialog.settings.Filter, QStringLiteral("txt|*.txt"));
        QCOMPARE(dialog.settings.DialogTitle, QString()); // the platform's title before any import
    }

    void cancelledSaveTouchesNothing() {
        SensorsRig rig;
        const QString existing = rig.writeFile("list.txt", "keep");
        rig.form.txtSensorid2->setText("5");
        // With no answer queued, the dialog counts as cancelled. The existing file keeps its
        // bytes, the counter stays at 5 and no message appears.
        rig.readout.cmdSaveSnClick(); // no answer scripted: cancelled
        QCOMPARE(rig.dialogs.fileDialogs.size(), 1);
        QCOMPARE(SensorsRig::readFile(existing), QByteArray("keep"));
        QCOMPARE(QDir(rig.programDirectory.path()).entryList(QDir::Files), QStringList{"list.txt"});
        QCOMPARE(rig.form.txtSensorid2->text(), QStringLiteral("5"));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // Mend: a save that cannot be written says so and leaves what is there as it was.
    void failedSaveIsReported_data() {
        QTest::addColumn<QString>("target");
        // "plain" is a file, so nothing can be created under it. "folder.txt" is a folder, so no
        // file can take its place.
        QTest::newRow("folder that is a file") << "plain/list.txt";
        QTest::newRow("path that is a folder") << "folder.txt";
    }
    void failedSaveIsReported() {
        QFETCH(QString, target);
        SensorsRig rig;
        rig.writeFile("plain", "keep");
        QVERIFY(QDir(rig.programDirectory.path()).mkdir("folder.txt"));
        rig.dialogs.fileAnswers << rig.path(target);
        rig.readout.cmdSaveSnClick();
        // One message names the failing path after its fixed text. Both "plain" and the folder
        // stay as they were, and no other file appears.
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(
            rig.dialogs.messages[0].text.startsWith(QStringLiteral("序列号保存失败：") + rig.path(target)));
        QCOMPARE(rig.dialogs.messages[0].title, QStringLiteral("系统提示"));
        QCOMPARE(SensorsRig::readFile(rig.path("plain")), QByteArray("keep"));
        QVERIFY(QFileInfo(rig.path("folder.txt")).isDir());
        QCOMPARE(QDir(rig.programDirectory.path()).entryList(QDir::Files), QStringList{"plain"});
    }
};

// The real form's widgets need a full GUI application.
QTEST_MAIN(TestSerialNumberReadout)
#include "tst_serial_number_readout.moc"
