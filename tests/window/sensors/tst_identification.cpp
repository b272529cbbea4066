// SPDX-License-Identifier: GPL-3.0-or-later
// Identifying a new sensor into a position and counting the sensors, clicked and typed in the
// sensor operations window of the real tool.

#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "message_texts.h"
#include "window_rig.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace IdentificationText;

namespace {

// The identify reply shared by several cases; the serial text below is its eight bytes from index
// 3 on, each written as hex followed by a space, which is how the window is expected to list it.
const QByteArray kWorkedReply = hexBytes("01 22 08 28 6B 1D 4E 0A 00 00 C5 B4 08");
// Keeps the trailing space because the expected TXTSN line for a whole reply carries it; the
// cut-short case expects the same bytes without it.
const QString kWorkedSerial = QStringLiteral("28 6B 1D 4E 0A 00 00 C5 ");

// Shows the main window first and then the sensor operations window, keeping a pointer to the
// latter; identifyClick checks that pointer before relying on the rig.
struct SensorRig : WindowRig {
    // WindowRig has a member of the same name, so tests write rig.WindowRig::window for the send
    // sequence and rig.window for this one, as in identifyReply's observationView.
    SensorOperationsWindow* window = nullptr;
    SensorRig() {
        showMain();
        window = showSensorOperations();
    }
    // Goes through QTest's mouse click, so the button's click handler runs as it would for the
    // engineer.
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Bytes waiting, then a receive event, whether or not they reach the threshold.
    void arrive(const QByteArray& bytes) {
        // Appends to anything already waiting, so a reply can be given in pieces before one
        // receive event.
        link.waiting += bytes;
        // Raising the event directly, rather than link.deliver as linesPileUp uses, lets truncated
        // replies such as "no byte 3" reach the handler.
        link.raise(SerialLink::kEventReceive);
    }
};

// The identify frame's hex text for the given address and position, built with identifyFrame so
// rows never spell the bytes out; value(0) yields an empty string if hexTexts returns nothing.
QString identifyFrameText(quint8 address, quint8 position) {
    return hexTexts({identifyFrame(address, position).bytes}).value(0);
}

} // namespace

// Drives cmdAutoInput (identify a sensor into a position) and cmdAutoSearch (count sensors),
// checking dialogs, written frames and window state after each click or reply.
class TestIdentification : public QObject {
    Q_OBJECT

private slots:
    // The expected next position shows the rule: the whole part plus one, with 24 wrapping to 1
    // and any fraction kept as typed ("3.5" becomes "4.5"); every refused row leaves the box as
    // typed.
    void identifyClick_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("sensor");  // txtObjSensorid
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("frame");   // empty: nothing sent
        QTest::addColumn<QString>("next");    // txtSensorReadID afterwards

        QTest::newRow("worked example") << "1"
                                        << "3"
                                        << "1"
                                        << "" << identifyFrameText(1, 3) << "4";
        QTest::newRow("position 23") << "1"
                                     << "23"
                                     << "1"
                                     << "" << identifyFrameText(1, 23) << "24";
        QTest::newRow("position 24 wraps") << "1"
                                           << "24"
                                           << "1"
                                           << "" << identifyFrameText(1, 24) << "1";
        QTest::newRow("24.9 is 24 and wraps") << "1"
                                              << "24.9"
                                              << "1"
                                              << "" << identifyFrameText(1, 24) << "1";
        QTest::newRow("the whole number moves on") << "1"
                                                   << "3.5"
                                                   << "1"
                                                   << "" << identifyFrameText(1, 3) << "4.5";
        QTest::newRow("another module") << "2"
                                        << "7"
                                        << "5"
                                        << "" << identifyFrameText(2, 7) << "8";
        // Station 255 is accepted and "01" in the sensor box counts as 1.
        QTest::newRow("module 255") << "255"
                                    << "1"
                                    << "01"
                                    << "" << identifyFrameText(255, 1) << "2";
        // Station refusals (not a number, empty, 256, "-0.5") all show kBadStationId, write
        // nothing and leave the position untouched.
        QTest::newRow("station no number") << "x"
                                           << "3"
                                           << "1" << kBadStationId << ""
                                           << "3";
        QTest::newRow("station empty") << ""
                                       << "3"
                                       << "1" << kBadStationId << ""
                                       << "3";
        QTest::newRow("station 256 is no byte") << "256"
                                                << "3"
                                                << "1" << kBadStationId << ""
                                                << "3";
        QTest::newRow("station -0.5 is -1") << "-0.5"
                                            << "3"
                                            << "1" << kBadStationId << ""
                                            << "3";
        // A position that does not parse gets kBadPosition; one whose whole part lies outside 1 to
        // 24 gets kPositionRange instead.
        QTest::newRow("position no number") << "1"
                                            << "x"
                                            << "1" << kBadPosition << ""
                                            << "x";
        QTest::newRow("position empty") << "1"
                                        << ""
                                        << "1" << kBadPosition << ""
                                        << "";
        QTest::newRow("position 0") << "1"
                                    << "0"
                                    << "1" << kPositionRange << ""
                                    << "0";
        QTest::newRow("position 0.9 is 0") << "1"
                                           << "0.9"
                                           << "1" << kPositionRange << ""
                                           << "0.9";
        QTest::newRow("position 25") << "1"
                                     << "25"
                                     << "1" << kPositionRange << ""
                                     << "25";
        QTest::newRow("position -1") << "1"
                                     << "-1"
                                     << "1" << kPositionRange << ""
                                     << "-1";
        // A sensor box whose whole part is 0, or that is not a number, is refused, while 1 and 5
        // pass; this check comes after the other two, so the window has already been changed.
        QTest::newRow("sensor 0") << "1"
                                  << "3"
                                  << "0" << kOneSensorOnly << ""
                                  << "3";
        QTest::newRow("sensor 0.5 is 0") << "1"
                                         << "3"
                                         << "0.5" << kOneSensorOnly << ""
                                         << "3";
        QTest::newRow("sensor no number") << "1"
                                          << "3"
                                          << "abc" << kOneSensorOnly << ""
                                          << "3";
        QTest::newRow("sensor empty") << "1"
                                      << "3"
                                      << "" << kOneSensorOnly << ""
                                      << "3";
    }
    void identifyClick() {
        QFETCH(QString, station);
        QFETCH(QString, position);
        QFETCH(QString, sensor);
        QFETCH(QString, message);
        QFETCH(QString, frame);
        QFETCH(QString, next);

        SensorRig rig;
        QVERIFY(rig.window);
        Form& form = rig.form();
        // Seeds txtState and puts the send sequence at mode 1, so the checks below can tell
        // whether the click got past the first three checks.
        form.txtState->setPlainText(" 01 03");
        rig.WindowRig::window->sendSequence().expectReply(1);
        form.txtStationID->setText(station);
        typeInto(form.txtSensorReadID, position);
        typeInto(form.txtObjSensorid, sensor);
        rig.click(form.cmdAutoInput);

        // A row names at most one dialog text and at most one frame; empty means none.
        QCOMPARE(rig.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(rig.sentFrames(), frame.isEmpty() ? QStringList() : QStringList{frame});
        QCOMPARE(form.txtSensorReadID->text(), next);
        // Refused in the first three checks: nothing in the window has changed.
        const bool passedChecks = message.isEmpty() || message == kOneSensorOnly;
        // Past those checks the mode becomes 2, txtState is cleared, PictureShow hides and TXTSN
        // shows, and txtValue[23] turns red; a kOneSensorOnly refusal counts as past, being the
        // later check.
        QCOMPARE(rig.WindowRig::window->sendSequence().cmdMode(), qint16(passedChecks ? 2 : 1));
        QCOMPARE(form.txtState->toPlainText(), passedChecks ? QString() : QString(" 01 03"));
        QCOMPARE(form.PictureShow->isHidden(), passedChecks);
        QCOMPARE(form.TXTSN->isHidden(), !passedChecks);
        QCOMPARE(Form::foreColor(form.txtValue[23]), passedChecks ? kRed : kBlack);
    }

    // The identify reply adds a line naming the position and the serial number.
    void identifyReply_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("retyped"); // txtSensorReadID changed before the reply; empty: not
        QTest::addColumn<QString>("line");    // empty: nothing added

        QTest::newRow("worked example") << "1"
                                        << "3" << kWorkedReply << "" << kLine.arg("3", kWorkedSerial);
        QTest::newRow("position 24 after the wrap")
            << "1"
            << "24" << kWorkedReply << "" << kLine.arg("24", kWorkedSerial);
        // A reply from module 2 differs in its first byte and its last two, and still gives the
        // same serial, so the reply is matched to the station asked rather than to address 1.
        QTest::newRow("module at address 2") << "2"
                                             << "3" << hexBytes("02 22 08 28 6B 1D 4E 0A 00 00 C5 BB 4C")
                                             << "" << kLine.arg("3", kWorkedSerial);
        // An 01 22 pair inside a module-2 reply is not taken as a reply start; the serial is still
        // read from index 3 of the whole reply.
        QTest::newRow("module at 2 with 01 22 further on")
            << "2"
            << "3" << hexBytes("02 22 08 28 01 22 4E 0A 00 00 C5 BB 4C") << ""
            << kLine.arg("3", "28 01 22 4E 0A 00 00 C5 ");
        // Without its last two bytes the reply still yields a line, with no space after the final
        // serial byte.
        QTest::newRow("reply cut short") << "1"
                                         << "3" << hexBytes("01 22 08 28 6B 1D 4E 0A 00 00 C5") << ""
                                         << kLine.arg("3", "28 6B 1D 4E 0A 00 00 C5");
        QTest::newRow("position with a fraction")
            << "1"
            << "3.5" << kWorkedReply << "" << kLine.arg("3.5", kWorkedSerial);
        // Without 0x28 at index 3, or without an index 3 at all, nothing is added.
        QTest::newRow("byte 3 is not 0x28") << "1"
                                            << "3" << hexBytes("01 22 08 29 6B 1D 4E 0A 00 00 C5 B4 08") << ""
                                            << "";
        QTest::newRow("no byte 3") << "1"
                                   << "3" << hexBytes("01 22 08") << ""
                                   << "";
        QTest::newRow("box no number when the reply comes") << "1"
                                                            << "3" << kWorkedReply << "x"
                                                            << "";
        // The line names the position as txtSensorReadID reads when the reply comes, less one: the
        // click moved 3 to 4 so the line says 3, a retyped 10 gives 9, 1 after the wrap gives 24,
        // and text that is not a number drops the line.
        QTest::newRow("box retyped: its number less one")
            << "1"
            << "3" << kWorkedReply << "10" << kLine.arg("9", kWorkedSerial);
    }
    void identifyReply() {
        QFETCH(QString, station);
        QFETCH(QString, position);
        QFETCH(QByteArray, reply);
        QFETCH(QString, retyped);
        QFETCH(QString, line);

        SensorRig rig;
        Form& form = rig.form();
        form.txtStationID->setText(station);
        typeInto(form.txtSensorReadID, position);
        form.TXTSN->setPlainText("earlier text");
        rig.click(form.cmdAutoInput); // sensor box at its default "01": TXTSN is cleared first
        QCOMPARE(form.TXTSN->toPlainText(), QString());
        // Retyping happens between the click and the reply, as an engineer might do while waiting.
        if (!retyped.isEmpty())
            typeInto(form.txtSensorReadID, retyped);
        rig.arrive(reply);

        // The same line must reach both TXTSN and the observation view.
        QCOMPARE(form.TXTSN->toPlainText(), line);
        QCOMPARE(rig.window->observationView()->toPlainText(), line);
    }

    // With a sensor number other than 1 the lines of successive identifications pile up.
    void linesPileUp() {
        // Starting at 23, the first identify records 23 and moves to 24, the second records 24 and
        // wraps to 1; with sensor 5 TXTSN is never cleared, so both lines follow "kept".
        SensorRig rig;
        Form& form = rig.form();
        typeInto(form.txtObjSensorid, "5");
        typeInto(form.txtSensorReadID, "23");
        form.TXTSN->setPlainText("kept\n");
        for (int i = 0; i < 2; ++i) {
            rig.click(form.cmdAutoInput);
            rig.link.deliver(kWorkedReply);
        }
        QCOMPARE(form.TXTSN->toPlainText(),
                 "kept\n" + kLine.arg("23", kWorkedSerial) + kLine.arg("24", kWorkedSerial));
        QCOMPARE(form.txtSensorReadID->text(), QString("1"));
    }

    // A line appended by a reply leaves the engineer's cursor and selection where they were.
    void replyLeavesCursorAndSelection() {
        SensorRig rig;
        Form& form = rig.form();
        typeInto(form.txtObjSensorid, "5");
        typeInto(form.txtSensorReadID, "3");
        form.TXTSN->setPlainText("kept text\n");
        // Selects from 2 to 6 with the anchor at 2, so both ends can be checked after the line is
        // appended.
        QTextCursor selection = form.TXTSN->textCursor();
        selection.setPosition(2);
        selection.setPosition(6, QTextCursor::KeepAnchor);
        form.TXTSN->setTextCursor(selection);
        rig.click(form.cmdAutoInput);
        rig.link.deliver(kWorkedReply);
        QCOMPARE(form.TXTSN->toPlainText(), "kept text\n" + kLine.arg("3", kWorkedSerial));
        QCOMPARE(form.TXTSN->textCursor().anchor(), 2);
        QCOMPARE(form.TXTSN->textCursor().position(), 6);
    }

    // The port closed: nothing written, and the position moves on all the same.
    void identifyWithPortClosed() {
        SensorRig rig;
        Form& form = rig.form();
        rig.link.setPortOpen(false);
        // Clearing the record first means any frame counted below could only come from this click.
        rig.link.clearRecord();
        typeInto(form.txtSensorReadID, "24");
        rig.click(form.cmdAutoInput);
        QVERIFY(rig.link.frames.isEmpty());
        // The loss shows as the not-connected image in front, not as a dialog, and 24 still wraps
        // to 1.
        QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
        QCOMPARE(form.txtSensorReadID->text(), QString("1"));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    void searchClick_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("sent") << "1"
                              << "" << QStringList{"FA 25 05 01 00 02 89 4B 00"};
        // Search only needs the station to parse as a number: 300 sends the very frame that 1
        // does.
        QTest::newRow("station is only checked to be a number")
            << "300"
            << "" << QStringList{"FA 25 05 01 00 02 89 4B 00"};
        QTest::newRow("station no number") << "x" << kBadStationId << QStringList{};
    }
    void searchClick() {
        QFETCH(QString, station);
        QFETCH(QString, message);
        QFETCH(QStringList, frames);

        SensorRig rig;
        Form& form = rig.form();
        form.txtStationID->setText(station);
        form.txtState->setPlainText(" 01 03");
        form.TXTSN->setPlainText("earlier text");
        rig.click(form.cmdAutoSearch);

        QCOMPARE(rig.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(rig.sentFrames(), frames);
        // txtCommand holds the frame's text up to but not including its final byte.
        QCOMPARE(form.txtCommand->text(), frames.isEmpty() ? QString() : QString("FA 25 05 01 00 02 89 4B "));
        // Done before the check, kept after a refusal.
        QCOMPARE(rig.WindowRig::window->sendSequence().cmdMode(), qint16(6));
        QCOMPARE(form.txtState->toPlainText(), QString());
        QCOMPARE(form.TXTSN->toPlainText(), frames.isEmpty() ? QString("earlier text") : QString());
        QVERIFY(form.PictureShow->isVisibleTo(&form));
    }

    void searchReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        // A count needs 0x25 at index 1, 1 at index 2 and a count byte at index 3; a reply from
        // module 9 is accepted too.
        QTest::newRow("5 sensors") << hexBytes("01 25 01 05 00 00") << kCount.arg(5);
        QTest::newRow("none") << hexBytes("01 25 01 00 00 00") << kCount.arg(0);
        QTest::newRow("module at 9, 24 sensors") << hexBytes("09 25 01 18 00 00") << kCount.arg(24);
        QTest::newRow("byte 2 is not 1") << hexBytes("01 25 02 05 00 00") << "before";
        QTest::newRow("byte 1 is not 25") << hexBytes("01 24 01 05 00 00") << "before";
        QTest::newRow("no count") << hexBytes("01 25 01") << "before";
    }
    void searchReply() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);

        SensorRig rig;
        Form& form = rig.form();
        rig.click(form.cmdAutoSearch);
        // Set after the click, which clears TXTSN, so rows that fail the checks can expect
        // "before" unchanged.
        form.TXTSN->setPlainText("before");
        rig.arrive(reply);
        QCOMPARE(form.TXTSN->toPlainText(), text);
    }
};

// QTEST_MAIN supplies main and runs each private slot; the moc include is needed because this
// Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(TestIdentification)
#include "tst_identification.moc"
