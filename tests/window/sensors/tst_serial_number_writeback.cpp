// SPDX-License-Identifier: GPL-3.0-or-later
// Importing a list file and writing its entries back, on the real form.

#include "message_texts.h"
#include "sensors_rig.h"

#include "module/serial_number_list.h"
#include "test_bytes.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

using namespace SerialNumberText;

namespace {

// Joins a sample name to the directory given by SENSORS_DATA; for example, "example.txt" becomes
// that directory's "example.txt".
QString dataPath(const QString& name) {
    return QDir(QStringLiteral(SENSORS_DATA)).filePath(name);
}

// Returns the texts of the txtSenseSn boxes in their order, so one QStringList comparison checks
// all eight fields of the shown entry.
QStringList boxes(const Form& form) {
    QStringList texts;
    for (const QLineEdit* box : form.txtSenseSn)
        texts << box->text();
    return texts;
}

// The path is queued as the next file-dialog answer before the open click, so the dialog that the
// click raises takes this answer.
void import(SensorsRig& rig, const QString& path) {
    rig.dialogs.fileAnswers << path;
    rig.writeback.cmdOpenFileClick();
}

// Writes a list in the imported format: the count on the first line, then each entry in double
// quotes, with CRLF after every line. For example, {"28 01 00 00 00 00 00 01"} gives 1\r\n"28 01
// 00 00 00 00 00 01"\r\n.
QByteArray listOf(const QStringList& entries) {
    QByteArray file = QByteArray::number(entries.size()) + "\r\n";
    for (const QString& entry : entries)
        file += '"' + entry.toLatin1() + "\"\r\n";
    return file;
}

} // namespace

// Calls the import and writeback handlers of a SensorsRig directly, then checks the tables, the
// TXTSN listing, the recorded dialogs and messages, and the frames on the fake link.
class TestSerialNumberWriteback : public QObject {
    Q_OBJECT

private slots:
    void importsTheExample() {
        SensorsRig rig;
        import(rig, dataPath("example.txt"));
        QVERIFY(rig.dialogs.messages.isEmpty());
        // The example declares two channels but leaves entry 2 blank, so the listing shows "02#: "
        // with nothing after it and SnFileLines[2] stays empty.
        QCOMPARE(rig.tables.ChennelNum, qint16(2));
        QCOMPARE(rig.txtsn(), lines("该设备共有2个通道\r\n01#: 28 FF 4C 1A 03 16 04 9E\r\n02#: \r\n"));
        // The boxes hold entry 1 split into its eight hex fields.
        QCOMPARE(boxes(rig.form), (QStringList{"28", "FF", "4C", "1A", "03", "16", "04", "9E"}));
        QCOMPARE(rig.tables.SnFileLines[2], QString());
        // An import only reads the file, so it puts no frame on the link.
        QVERIFY(rig.link.frames.isEmpty());

        // value(0) yields a default FileDialog when no dialog was recorded, so the checks below
        // fail instead of reading out of range.
        const RecordingDialogs::FileDialog& dialog = rig.dialogs.fileDialogs.value(0);
        QVERIFY(!dialog.save);
        QCOMPARE(dialog.settings.InitDir, rig.programDirectory.path());
        QCOMPARE(dialog.settings.Flags, 0x180C);
        QCOMPARE(dialog.settings.Filter, QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*"));
        QCOMPARE(dialog.settings.DialogTitle, QStringLiteral("打开文件"));

        // The import's title stays on the dialog control, so the save shows it too.
        rig.dialogs.fileAnswers << rig.path("saved.txt");
        rig.readout.cmdSaveSnClick();
        QCOMPARE(rig.dialogs.fileDialogs.value(1).settings.DialogTitle, QStringLiteral("打开文件"));
        // The save keeps the import's title, but it sets its own filter.
        QCOMPARE(rig.dialogs.fileDialogs.value(1).settings.Filter, QStringLiteral("txt|*.txt"));
    }

    // Every sample: its listing, what stays done, the format message where reading fails, and
    // nothing on the wire.
    void importsSamples_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count"); // ChennelNum afterwards; it starts at 5
        QTest::addColumn<bool>("refused");
        // Rows whose count stays at 5 are refused before any count is stored. Other rows store the
        // count they read even when they are refused: count-130 leaves ChennelNum at 130 and still
        // shows kBadFile.
        QTest::newRow("commas, blanks, quoted comma, LF") << "items.txt" << 3 << false;
        QTest::newRow("count 0, no earlier import") << "count-zero.txt" << 0 << true;
        QTest::newRow("count -1") << "count-minus-one.txt" << -1 << true;
        QTest::newRow("count 130") << "count-130.txt" << 130 << true;
        QTest::newRow("count 300") << "count-300.txt" << 300 << true;
        QTest::newRow("count 40000") << "count-40000.txt" << 5 << true;
        QTest::newRow("count as text") << "count-quoted-text.txt" << 5 << true;
        QTest::newRow("fewer entries") << "fewer.txt" << 3 << true;
        QTest::newRow("quote never closed") << "unclosed-quote.txt" << 2 << true;
        QTest::newRow("empty") << "empty.txt" << 5 << true;
        QTest::newRow("binary") << "garbage.bin" << 5 << true;
        QTest::newRow("not UTF-8: entry 1 has eight fields? no") << "not-utf8.txt" << 1 << true;
    }
    void importsSamples() {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(bool, refused);
        SensorsRig rig;
        // ChennelNum is set to 5 and TXTSN to "old" first, so each row shows whether the import
        // overwrote them.
        rig.tables.ChennelNum = 5;
        rig.form.TXTSN->setPlainText("old");
        import(rig, dataPath(name));
        // A refused file gives exactly one kBadFile message, with an empty title. An accepted file
        // gives no message.
        QCOMPARE(rig.dialogs.texts(), refused ? QStringList{kBadFile} : QStringList());
        if (refused)
            QCOMPARE(rig.dialogs.messages[0].title, QString());
        QCOMPARE(rig.tables.ChennelNum, qint16(count));
        // The expected listing sits beside each sample, with everything after the first dot
        // replaced; for example, "garbage.bin" is checked against "garbage.listing".
        QCOMPARE(rig.txtsn(), lines(QString::fromUtf8(
                                  SensorsRig::readFile(dataPath(name.section(u'.', 0, 0) + ".listing")))));
        QVERIFY(rig.link.frames.isEmpty());

        // Nothing imported wrongly can go out: the first write either sends entry 1 or refuses.
        rig.writeback.cmdFirstClick();
        // Bytes 4 to 11 of a write frame are the entry. In 01 22 0C 01 28 FF 4C 1A 03 16 04 9E CD
        // 81 they are 28 FF 4C 1A 03 16 04 9E. When no frame goes out, the loop checks nothing, so
        // a refused write passes.
        for (const QByteArray& frame : rig.link.frames)
            QCOMPARE(hexText(frame.mid(4, 8)), rig.tables.SnFileLines[1]);
    }

    // After a count-zero import, the boxes show the example's entry 1 again, even though they were
    // set to "0" in between. The earlier entry 1 therefore survives and is shown again.
    void countZeroKeepsAnEarlierEntryOne() {
        SensorsRig rig;
        import(rig, dataPath("example.txt"));
        for (QLineEdit* box : rig.form.txtSenseSn)
            box->setText("0");
        import(rig, dataPath("count-zero.txt"));
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(rig.tables.ChennelNum, qint16(0));
        QCOMPARE(rig.txtsn(), lines("该设备共有0个通道\r\n"));
        QCOMPARE(boxes(rig.form), (QStringList{"28", "FF", "4C", "1A", "03", "16", "04", "9E"}));
    }

    void refusedFiles_data() {
        QTest::addColumn<QString>("choice"); // "" cancels
        QTest::newRow("cancelled") << "";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("gone") << "missing.txt";
        QTest::newRow("larger than any list") << "huge.txt";
        QTest::newRow("a named pipe nobody writes to") << "pipe";
        QTest::newRow("a device that never ends") << "/dev/zero";
    }
    void refusedFiles() {
        QFETCH(QString, choice);
        SensorsRig rig;
        QDir(rig.programDirectory.path()).mkdir("folder");
        // The single entry alone is kMaxListFileBytes long, so the count line and the quotes push
        // the file past that size.
        QByteArray huge = "1\r\n\"" + QByteArray(kMaxListFileBytes, 'A') + "\"\r\n";
        rig.writeFile("huge.txt", huge);
        // Creates a named pipe with no writer in the program directory. The import must still end
        // with kBadFile.
        QVERIFY(mkfifo(QFile::encodeName(rig.path("pipe")).constData(), 0600) == 0);
        rig.form.TXTSN->setPlainText("old");
        rig.tables.ChennelNum = 7;
        import(rig, choice.isEmpty() || choice.startsWith(u'/') ? choice : rig.path(choice));
        QCOMPARE(rig.dialogs.texts(), QStringList{kBadFile});
        QCOMPARE(rig.tables.ChennelNum, qint16(7));
        // Only a cancelled dialog keeps "old". Every other refusal empties TXTSN, while ChennelNum
        // keeps its 7.
        QCOMPARE(rig.txtsn(), choice.isEmpty() ? QStringLiteral("old") : QString());
        QVERIFY(rig.link.frames.isEmpty());
    }

    void firstWritesEntryOneAndListsTheConfirmation() {
        SensorsRig rig;
        import(rig, dataPath("example.txt"));
        // The box is set to 9 so the test can see "第一个" reset it to 1.
        rig.form.txtObjSensorid->setText("9");
        rig.writeback.cmdFirstClick();
        QCOMPARE(rig.sentFrames(), QStringList{"01 22 0C 01 28 FF 4C 1A 03 16 04 9E CD 81"});
        QCOMPARE(rig.form.txtObjSensorid->text(), QStringLiteral("1"));
        // 13 matches a reply made of address, function, a length byte, eight serial bytes and two
        // trailing bytes, which is the length that writeReply builds in the window test.
        QCOMPARE(rig.sendSequence.cmdMode(), qint16(8));
        QCOMPARE(rig.link.rThreshold(), 13);

        // Delivering the module's reply is what appends the confirmation line to TXTSN.
        rig.link.deliver(serialReply(1, 0x22, "28 FF 4C 1A 03 16 04 9E"));
        QVERIFY(
            rig.txtsn().endsWith(lines("成功将编号为:1的传感器序列号写为：28 FF 4C 1A 03 16 04 9E \r\n")));
    }

    // Mend: the confirmation takes the number from the reply's own bytes 3 to 10, for any address.
    void confirmationLine_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("appended");
        const QByteArray one = serialReply(1, 0x22, "28 FF 4C 1A 03 16 04 9E");
        QTest::newRow("address 1") << one << "成功将编号为:5的传感器序列号写为：28 FF 4C 1A 03 16 04 9E \r\n";
        QTest::newRow("address 2") << serialReply(2, 0x22, "28 00 01 22 03 16 04 9E")
                                   << "成功将编号为:5的传感器序列号写为：28 00 01 22 03 16 04 9E \r\n";
        // With exactly 11 bytes, bytes 3 to 10 are all present, but the line lacks the blank that
        // follows the last field in a full reply.
        QTest::newRow("11 bytes: no last blank")
            << one.left(11) << "成功将编号为:5的传感器序列号写为：28 FF 4C 1A 03 16 04 9E\r\n";
        // left(6) keeps only bytes 3 to 5, so the line lists 28 FF 4C.
        QTest::newRow("cut short") << one.left(6) << "成功将编号为:5的传感器序列号写为：28 FF 4C\r\n";
        // A reply whose byte 3 is not 0x28 appends nothing.
        QTest::newRow("byte 3 not 28") << serialReply(1, 0x22, "29 FF 4C 1A 03 16 04 9E") << "";
        QTest::newRow("no byte 3") << one.left(3) << "";
    }
    void confirmationLine() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, appended);
        SensorsRig rig;
        import(rig, dataPath("example.txt"));
        // Entry 5 and a count of 5 let "下一个" go from box 4 to 5 and write entry 5.
        rig.tables.SnFileLines[5] = QStringLiteral("28 FF 4C 1A 03 16 04 9E");
        rig.tables.ChennelNum = 5;
        rig.form.txtObjSensorid->setText("4");
        rig.writeback.cmdWriteNextClick(); // writes 5
        QCOMPARE(rig.link.frames.size(), 1);
        rig.form.txtObjSensorid->setText("6"); // moved on before the reply came
        const QString before = rig.txtsn();
        // The reply is passed straight to the handler. The line names sensor 5, the one that was
        // written, even though the box now reads 6.
        rig.writeback.serialNumberWriteReply(reply);
        QCOMPARE(rig.txtsn(), before + lines(appended));
    }

    // Without an import, "第一个" sends nothing and shows kImportFirst under kModuleTestNotice, with
    // only an Ok button.
    void firstBeforeAnyImport() {
        SensorsRig rig;
        rig.writeback.cmdFirstClick();
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(), QStringList{kImportFirst});
        QCOMPARE(rig.dialogs.messages[0].title, kModuleTestNotice);
        QCOMPARE(rig.dialogs.messages[0].buttons, Dialogs::Buttons::Ok);
    }

    void nextMovesWrapsAndRefuses() {
        SensorsRig rig;
        rig.writeFile("three.txt", listOf({"28 01 00 00 00 00 00 01", "28 02 00 00 00 00 00 02",
                                           "28 03 00 00 00 00 00 03"}));
        // The click raises the box from 1 to 2 before it finds nothing imported, so the box stays
        // at 2 after the refusal.
        rig.writeback.cmdWriteNextClick(); // nothing imported
        QCOMPARE(rig.dialogs.texts(), QStringList{kImportFirst});
        QCOMPARE(rig.form.txtObjSensorid->text(), QStringLiteral("2")); // stays advanced

        import(rig, rig.path("three.txt"));
        rig.form.txtObjSensorid->setText("1");
        // From 1, the two clicks write entries 2 and 3. The second frame's byte 3 is 03.
        rig.writeback.cmdWriteNextClick();
        rig.writeback.cmdWriteNextClick();
        QCOMPARE(rig.link.frames.size(), 2);
        QVERIFY(rig.sentFrames()[1].startsWith("01 22 0C 03 28 03"));
        // Earlier messages are cleared so the wrap notice is the only one checked.
        rig.dialogs.messages.clear();
        // Box 3 plus 1 gives 4, which is past the count of 3. The click sends nothing, asks with
        // OkCancel under an empty title, and puts the box back to 1.
        rig.writeback.cmdWriteNextClick();
        QCOMPARE(rig.dialogs.texts(), QStringList{"导入的序列号条数仅为3,下一个就循环操作了！"});
        QCOMPARE(rig.dialogs.messages[0].buttons, Dialogs::Buttons::OkCancel);
        QCOMPARE(rig.dialogs.messages[0].title, QString());
        QCOMPARE(rig.form.txtObjSensorid->text(), QStringLiteral("1"));
        QCOMPARE(rig.link.frames.size(), 2);
        // After the wrap, the box goes from 1 to 2, so entry 1 is reached only through "第一个".
        rig.writeback.cmdWriteNextClick(); // after the wrap: entry 2
        QVERIFY(rig.sentFrames().last().startsWith("01 22 0C 02 28 02"));
    }

    // The tooltip of "下一个" tells what a click writes, as the entry box stands, and the click does it.
    void nextToolTipFollowsTheCursor_data() {
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("tip");     // its first line
        QTest::addColumn<QString>("written"); // the frame's start; empty: nothing goes out
        QTest::newRow("1") << true << "1"
                           << "点击“下一个”：编号框由 1 加 1 为 2，把导入的第 2 条（28 02 00 00 00 00 00 "
                              "02）写入传感器编号 2。"
                           << "01 22 0C 02 28 02";
        QTest::newRow("2, as automatic writing stopped there")
            << true << "2"
            << "点击“下一个”：编号框由 2 加 1 为 3，把导入的第 3 条（28 03 00 00 00 00 00 03）写入传感器编号 "
               "3。"
            << "01 22 0C 03 28 03";
        QTest::newRow("last")
            << true << "3"
            << "点击“下一个”：编号框由 3 加 1 为 4，超过导入的 3 条，不写入，只提示并把编号框置 1；"
               "再点一次写入的是第 2 条，第 1 条用“第一个”写。"
            << "";
        QTest::newRow("no number") << true << "x"
                                   << "编号框不是数字：点击“下一个”不写入，只提示先导入。"
                                   << "";
        QTest::newRow("nothing imported") << false << "1"
                                          << "尚未导入序列号：点击“下一个”不写入，只提示先导入。"
                                          << "";
    }
    void nextToolTipFollowsTheCursor() {
        QFETCH(bool, imported);
        QFETCH(QString, cursor);
        QFETCH(QString, tip);
        QFETCH(QString, written);
        SensorsRig rig;
        if (imported) {
            rig.writeFile("three.txt", listOf({"28 01 00 00 00 00 00 01", "28 02 00 00 00 00 00 02",
                                               "28 03 00 00 00 00 00 03"}));
            import(rig, rig.path("three.txt"));
        }
        rig.form.txtObjSensorid->setText(cursor);
        // The first tooltip line depends on the import and the box. The second line is the same
        // fixed warning in every row.
        const QStringList lines = rig.form.cmdWriteNext->toolTip().split('\n');
        QCOMPARE(lines.value(0), tip);
        QCOMPARE(lines.value(1),
                 QStringLiteral("编号框先加 1 再写入：“自动写入”停止后编号框指向的那一条还没写，"
                                "直接点“下一个”会跳过它。"));
        rig.writeback.cmdWriteNextClick();
        // When nothing should go out, written is empty and left(0) matches anything, so the frame
        // count on the next line does the real check.
        QCOMPARE(rig.sentFrames().value(0).left(written.size()), written);
        QCOMPARE(rig.link.frames.size(), written.isEmpty() ? 0 : 1);
        // The tooltip has moved on with the box.
        if (imported && cursor != "x")
            QVERIFY(rig.form.cmdWriteNext->toolTip().startsWith("点击“下一个”：编号框由 " +
                                                                rig.form.txtObjSensorid->text() + " 加 1"));
    }

    void writesThatCannotGoOut_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("prepared"); // the write began: line emptied, picture pending
        // "Prepared" rows start the write and stop at the bad field or station. The seven-field
        // row is refused before anything is prepared.
        QTest::newRow("two blanks") << "28  FF 4C 1A 03 16 04 9E"
                                    << "1" << true;
        QTest::newRow("1FF") << "28 1FF 4C 1A 03 16 04 9E"
                             << "1" << true;
        QTest::newRow("seven fields") << "28 FF 4C 1A 03 16 04"
                                      << "1" << false;
        QTest::newRow("station 256") << "28 FF 4C 1A 03 16 04 9E"
                                     << "256" << true;
        QTest::newRow("station no number") << "28 FF 4C 1A 03 16 04 9E"
                                           << "x" << true;
    }
    void writesThatCannotGoOut() {
        QFETCH(QString, entry);
        QFETCH(QString, station);
        QFETCH(bool, prepared);
        SensorsRig rig;
        // Entries 1 and 2 are the same bad value, so "第一个" and the following "下一个" (box 1 to 2)
        // both meet it.
        rig.tables.SnFileLines[1] = entry;
        rig.tables.SnFileLines[2] = entry;
        rig.tables.ChennelNum = 2;
        rig.form.txtStationID->setText(station);
        // A pending reply, a threshold of 5 and the connected image are set beforehand, so the
        // test shows what a stopped write clears.
        rig.link.waiting = hexBytes("01 22 08");
        rig.link.setRThreshold(5);
        rig.form.bringToFront(rig.form.imgConnected);
        rig.writeback.cmdFirstClick();
        // A write that began and stopped at the bad value leaves nothing armed: a late byte
        // raises no event.
        QCOMPARE(rig.link.waiting.isEmpty(), prepared);
        QCOMPARE(rig.link.rThreshold(), prepared ? 0 : 5);
        QCOMPARE(rig.form.frontStatusImage(), prepared ? rig.form.ImgYellow : rig.form.imgConnected);
        QCOMPARE(rig.form.txtCommand->text(), QString());
        // "下一个" moves the box to 2, meets the same bad entry, and adds a second kImportFirst
        // without sending.
        rig.writeback.cmdWriteNextClick();
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(), (QStringList{kImportFirst, kImportFirst}));

        // Automatic writing stops at the bad entry and says so once.
        rig.dialogs.messages.clear();
        // Two ticks, one message: the first tick stops Timer3 (interval 0), so the second tick
        // repeats nothing.
        rig.writeback.cmdWriteAllSnClick();
        rig.tick3();
        rig.tick3();
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(), QStringList{kImportFirst});
        QCOMPARE(rig.form.Timer3->interval(), 0);
    }

    void hexFieldsWithAndWithoutLeadingZero() {
        SensorsRig rig;
        // Fields of one to three hex digits, in either case, are written as two upper-case digits:
        // F and 00F both become 0F, a5 becomes A5, and 0 becomes 00.
        rig.tables.SnFileLines[1] = QStringLiteral("28 F 0F 00F a5 0 00 FF");
        rig.writeback.cmdFirstClick();
        // In the hex text each byte takes three characters, so byte 4 starts at character 12.
        // Eight bytes span 23 characters: 16 digits and 7 blanks.
        QCOMPARE(rig.sentFrames().value(0).mid(12, 23), QStringLiteral("28 0F 0F 0F A5 00 00 FF"));
    }

    void automaticWritingOfThree() {
        SensorsRig rig;
        rig.writeFile("three.txt", listOf({"28 01 00 00 00 00 00 01", "28 02 00 00 00 00 00 02",
                                           "28 03 00 00 00 00 00 03"}));
        import(rig, rig.path("three.txt"));
        // The start puts the box back to 1 from 7 and arms Timer3 at 2000, but it sends nothing
        // until the first tick.
        rig.form.txtObjSensorid->setText("7");
        rig.writeback.cmdWriteAllSnClick();
        QCOMPARE(rig.form.txtObjSensorid->text(), QStringLiteral("1"));
        QCOMPARE(rig.form.Timer3->interval(), 2000);
        QVERIFY(rig.link.frames.isEmpty());
        // Each tick sends one entry, and the delivered reply confirms it before the next tick.
        for (int tick = 0; tick < 3; ++tick) {
            rig.tick3();
            rig.link.deliver(
                serialReply(1, 0x22, qPrintable(QStringLiteral("28 0%1 00 00 00 00 00 0%1").arg(tick + 1))));
        }
        QCOMPARE(rig.link.frames.size(), 3);
        QVERIFY(rig.sentFrames()[2].startsWith("01 22 0C 03 28 03"));
        // The third write ends the run: kWritingDone appears under "系统提示" with OkCancel, Timer3
        // stops, and the box stays at 3.
        QCOMPARE(rig.dialogs.texts(), QStringList{kWritingDone});
        QCOMPARE(rig.dialogs.messages[0].title, QStringLiteral("系统提示"));
        QCOMPARE(rig.dialogs.messages[0].buttons, Dialogs::Buttons::OkCancel);
        QCOMPARE(rig.form.Timer3->interval(), 0);
        QCOMPARE(rig.form.txtObjSensorid->text(), QStringLiteral("3"));
        QVERIFY(rig.txtsn().contains("成功将编号为:1的传感器序列号写为：28 01 00 00 00 00 00 01 \n"));
        QVERIFY(rig.txtsn().contains("成功将编号为:3的传感器序列号写为：28 03 00 00 00 00 00 03 \n"));
    }

    // With an empty list, the first tick sends nothing, reports kWritingDone at once, and stops
    // Timer3.
    void automaticWritingWithNothingImported() {
        SensorsRig rig;
        rig.writeback.cmdWriteAllSnClick();
        rig.tick3();
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(), QStringList{kWritingDone});
        QCOMPARE(rig.form.Timer3->interval(), 0);
    }

    void stopAndTicksWhileABoxIsOpen() {
        SensorsRig rig;
        rig.tables.SnFileLines[1] = QStringLiteral("28 01 00 00 00 00 00 01");
        rig.tables.ChennelNum = 1;
        rig.writeback.cmdWriteAllSnClick();
        int ticksWhileOpen = 0;
        // whileOpen runs while the message box is up and fires a second tick into the handler. The
        // checks below expect that tick to send no second frame and raise no second message.
        rig.dialogs.whileOpen = [&] {
            rig.writeback.Timer3Tick(); // a tick already queued when the box opened
            ++ticksWhileOpen;
        };
        rig.tick3();
        QCOMPARE(ticksWhileOpen, 1);
        QCOMPARE(rig.link.frames.size(), 1);
        QCOMPARE(rig.dialogs.texts(), QStringList{kWritingDone});

        // Stopping sets Timer3's interval to 0, hides PictureShow and shows TXTSN again.
        rig.form.Timer3->setInterval(2000);
        rig.form.PictureShow->show();
        rig.writeback.cmdStopWriteClick();
        QCOMPARE(rig.form.Timer3->interval(), 0);
        QVERIFY(rig.form.PictureShow->isHidden());
        QVERIFY(!rig.form.TXTSN->isHidden());
    }
};

QTEST_MAIN(TestSerialNumberWriteback)
#include "tst_serial_number_writeback.moc"
