// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_texts.h"
#include "polling_rig.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace PollingText;

// Each slot drives comDoOnceClick through a PollingRig, then feeds a reply to link and reads the
// window back: which message a click shows, which frame goes out, how a word is shown, which box
// it lands in, and what a short, long or missing reply leaves behind.
class TestSingleQuery : public QObject {
    Q_OBJECT

private slots:
    // One word through the whole path: click, reply, box.
    void word_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("eventRise"); // the receive event, plus one for no reading
        // Words up to 20000 are shown as the word divided by 100, with two decimals: 2500 gives
        // 25.00.
        QTest::newRow("0") << 0 << "0.00" << 1;
        QTest::newRow("1") << 1 << "0.01" << 1;
        QTest::newRow("5") << 5 << "0.05" << 1;
        QTest::newRow("2500") << 2500 << "25.00" << 1;
        QTest::newRow("20000 highest positive") << 20000 << "200.00" << 1;
        // Above 20000 the word is read as word − 65536 and then divided by 100: 20001 − 65536 =
        // −45535, shown as −455.35.
        QTest::newRow("20001 lowest negative") << 20001 << "-455.35" << 1;
        QTest::newRow("32767 already negative") << 32767 << "-327.69" << 1;
        // 0xFF38 is 65336, and 65336 − 65536 = −200, shown as −2.00.
        QTest::newRow("0xFF38") << 0xFF38 << "-2.00" << 1;
        QTest::newRow("65534") << 65534 << "-0.02" << 1;
        // 65535 is the only word shown as a bare "0", and it adds a second event on top of the
        // receive event.
        QTest::newRow("65535 no reading") << 65535 << "0" << 2;
    }
    void word() {
        QFETCH(int, word);
        QFETCH(QString, text);
        QFETCH(int, eventRise);
        PollingRig rig;
        rig.setFields("1", "3", "0", "1");
        // A nonzero start makes the rise visible; lblErrCounter must show the same number as
        // EventCount.
        rig.form.state.EventCount = 40;
        rig.polling.comDoOnceClick();
        // The click paints the boxes red, and only the reply turns the boxes it fills black again.
        QCOMPARE(rig.form.foreColor(rig.form.txtValue[0]), kRed);
        rig.link.deliver(registerReply({word}));
        QCOMPARE(rig.form.txtValue[0]->text(), text);
        QCOMPARE(rig.form.foreColor(rig.form.txtValue[0]), kBlack);
        // Only one word was asked for, so box 1 keeps the red of the click.
        QCOMPARE(rig.form.foreColor(rig.form.txtValue[1]), kRed);
        QCOMPARE(rig.form.state.EventCount, 40 + eventRise);
        QCOMPARE(rig.form.lblErrCounter->text(), QString::number(40 + eventRise));
    }

    // The four fields: which message a click shows, or which frame it sends.
    void fields_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("frame");   // empty: nothing sent
        QTest::addColumn<bool>("marked");     // the boxes turned red

        // Station 1, function 3, start 0 and count 3, then the two CRC bytes of the Modbus RTU
        // frame, low byte first.
        QTest::newRow("worked example") << "1"
                                        << "3"
                                        << "0"
                                        << "3"
                                        << ""
                                        << "01 03 00 00 00 03 05 CB" << true;
        QTest::newRow("count 24") << "1"
                                  << "3"
                                  << "0"
                                  << "24"
                                  << ""
                                  << "01 03 00 00 00 18 45 C0" << true;
        // Count, address and start drop their fraction downward, so 24.9 asks for 24 registers
        // (0x18); the function code rounds half to even instead.
        QTest::newRow("count 24.9 is 24") << "1"
                                          << "3"
                                          << "0"
                                          << "24.9"
                                          << ""
                                          << "01 03 00 00 00 18 45 C0" << true;
        QTest::newRow("address 2.7 is 2") << "2.7"
                                          << "3"
                                          << "0"
                                          << "3"
                                          << ""
                                          << "02 03 00 00 00 03 05 F8" << true;
        // Address 0 is accepted and sent as a 00 byte.
        QTest::newRow("address 0") << "0"
                                   << "3"
                                   << "0"
                                   << "3"
                                   << ""
                                   << "00 03 00 00 00 03 04 1A" << true;
        // 255 is the largest address that fits its byte; 256 further down is refused.
        QTest::newRow("address 255") << "255"
                                     << "3"
                                     << "0"
                                     << "3"
                                     << ""
                                     << "FF 03 00 00 00 03 10 15" << true;
        // Half to even: 2.5 goes down to 2 and 3.5 goes up to 4, and each gives its own CRC.
        QTest::newRow("function 2.5 to even 2") << "1"
                                                << "2.5"
                                                << "0"
                                                << "3"
                                                << ""
                                                << "01 02 00 00 00 03 38 0B" << true;
        QTest::newRow("function 3.5 to even 4") << "1"
                                                << "3.5"
                                                << "0"
                                                << "3"
                                                << ""
                                                << "01 04 00 00 00 03 B0 0B" << true;
        QTest::newRow("function 255") << "1"
                                      << "255"
                                      << "0"
                                      << "3"
                                      << ""
                                      << "01 FF 00 00 00 03 55 DF" << true;
        // -0.5 rounds to 0, which fits a byte, so function code 0 goes out.
        QTest::newRow("function -0.5 to even 0") << "1"
                                                 << "-0.5"
                                                 << "0"
                                                 << "3"
                                                 << ""
                                                 << "01 00 00 00 00 03 41 CB" << true;
        // 255.9 drops to 255, the highest start allowed, which is sent as 00 FF.
        QTest::newRow("start 255.9 is 255") << "1"
                                            << "3"
                                            << "255.9"
                                            << "3"
                                            << ""
                                            << "01 03 00 FF 00 03 35 FB" << true;

        // Checked in this order, the first failing one speaks.
        QTest::newRow("address letters") << "x"
                                         << "3"
                                         << "0"
                                         << "3" << kBadStationId << "" << false;
        QTest::newRow("address empty") << ""
                                       << "3"
                                       << "0"
                                       << "3" << kBadStationId << "" << false;
        // With every field bad, only the station message shows, since it is first in the order.
        QTest::newRow("all four bad") << "x"
                                      << "x"
                                      << "x"
                                      << "x" << kBadStationId << "" << false;
        QTest::newRow("function letters") << "1"
                                          << "x"
                                          << "x"
                                          << "x" << kBadFunctionCode << "" << false;
        // Start and count are both bad, yet the data-length message shows, so the check that the
        // count is a number comes before the start check.
        QTest::newRow("count before start") << "1"
                                            << "3"
                                            << "x"
                                            << "x" << kBadDataLength << "" << false;
        QTest::newRow("start letters") << "1"
                                       << "3"
                                       << "x"
                                       << "3" << kBadStartId << "" << false;
        // A start that is no number wins over a count out of range, so the count's range is
        // checked after the start.
        QTest::newRow("start bad, count out of range") << "1"
                                                       << "3"
                                                       << "x"
                                                       << "25" << kBadStartId << "" << false;
        // The count must lie in 1..24, and 25 is one past the 24 boxes.
        QTest::newRow("count 25") << "1"
                                  << "3"
                                  << "0"
                                  << "25" << kDataLengthRange << "" << false;
        QTest::newRow("count 0") << "1"
                                 << "3"
                                 << "0"
                                 << "0" << kDataLengthRange << "" << false;
        // 0.5 drops to 0, which is below the range.
        QTest::newRow("count 0.5") << "1"
                                   << "3"
                                   << "0"
                                   << "0.5" << kDataLengthRange << "" << false;
        QTest::newRow("count -3") << "1"
                                  << "3"
                                  << "0"
                                  << "-3" << kDataLengthRange << "" << false;
        // 1e300 is a number, so the range message shows rather than the not-a-number one.
        QTest::newRow("count 1e300") << "1"
                                     << "3"
                                     << "0"
                                     << "1e300" << kDataLengthRange << "" << false;

        // Numbers that pass the checks but do not fit their byte: nothing goes out.
        QTest::newRow("address 300") << "300"
                                     << "3"
                                     << "0"
                                     << "3" << kBadStationId << "" << true;
        // These rows fail after the boxes were marked red and the state text cleared, so marked is
        // true although nothing is sent and the message is the field's own.
        QTest::newRow("address 256") << "256"
                                     << "3"
                                     << "0"
                                     << "3" << kBadStationId << "" << true;
        // The function code's -0.5 rounds to 0 and passes, but an address of -0.5 is refused.
        QTest::newRow("address -0.5") << "-0.5"
                                      << "3"
                                      << "0"
                                      << "3" << kBadStationId << "" << true;
        QTest::newRow("function 256") << "1"
                                      << "256"
                                      << "0"
                                      << "3" << kBadFunctionCode << "" << true;
        // Half to even takes 255.5 up to 256, one past the byte.
        QTest::newRow("function 255.5 to even 256") << "1"
                                                    << "255.5"
                                                    << "0"
                                                    << "3" << kBadFunctionCode << "" << true;
        QTest::newRow("function -1") << "1"
                                     << "-1"
                                     << "0"
                                     << "3" << kBadFunctionCode << "" << true;
        QTest::newRow("start 256") << "1"
                                   << "3"
                                   << "256"
                                   << "3" << kBadStartId << "" << true;
        QTest::newRow("start -1") << "1"
                                  << "3"
                                  << "-1"
                                  << "3" << kBadStartId << "" << true;
    }
    // Each reset the click makes is first set up the other way: black boxes holding "7.00", old
    // state and command texts, the picture hidden and TXTSN shown.
    void fields() {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, count);
        QFETCH(QString, message);
        QFETCH(QString, frame);
        QFETCH(bool, marked);

        PollingRig rig;
        rig.setFields(station, function, start, count);
        rig.paintAllBoxes(kBlack, "7.00");
        rig.form.txtState->setPlainText(" 01 02");
        rig.form.txtCommand->setText("AA ");
        rig.form.PictureShow->hide();
        rig.form.TXTSN->show();

        rig.polling.comDoOnceClick();

        // A click shows at most one message, the one from the first failing check.
        QCOMPARE(rig.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            // Messages carry an empty title and only an Ok button.
            QCOMPARE(rig.dialogs.messages.first().title, QString());
            QCOMPARE(rig.dialogs.messages.first().buttons, Dialogs::Buttons::Ok);
        }
        QCOMPARE(rig.sentFrames(), frame.isEmpty() ? QStringList() : QStringList{frame});
        // The command box keeps its old text unless a frame went out, in which case it shows the
        // frame plus a trailing space.
        QCOMPARE(rig.form.txtCommand->text(), frame.isEmpty() ? QStringLiteral("AA ") : frame + ' ');
        // The picture is shown and TXTSN hidden on every click, whether or not the fields pass.
        QVERIFY(!rig.form.PictureShow->isHidden());
        QVERIFY(rig.form.TXTSN->isHidden());
        // The state text is cleared only in rows that reached the marking step.
        QCOMPARE(rig.form.txtState->toPlainText(), marked ? QString() : QStringLiteral(" 01 02"));
        for (QLineEdit* box : rig.form.txtValue) {
            QCOMPARE(rig.form.foreColor(box), marked ? kRed : kBlack);
            // No reply is delivered, so no box text changes in any row.
            QCOMPARE(box->text(), QStringLiteral("7.00"));
        }
    }

    // Where the words of a reply land, by the start address in the box when the reply comes.
    void firstIndex_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("firstBox"); // box of the first word; may lie outside 0..23
        // For starts 1 to 12 the first box is 2 × (start − 1), so start 3 gives 4 and start 12
        // gives 22; start 0 lands at box 0, like start 1.
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("1") << "1" << 0;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("3") << "3" << 4;
        // Five words from box 22: words 0 and 1 fill boxes 22 and 23, and the other three fall
        // past the last box.
        QTest::newRow("12: two words shown, three dropped") << "12" << 22;
        // Starts above 12 put the first word back at box 0.
        QTest::newRow("13 starts over at 0") << "13" << 0;
        QTest::newRow("255 starts over at 0") << "255" << 0;
        QTest::newRow("0.5 is 0") << "0.5" << 0;
        QTest::newRow("1.9 is 1") << "1.9" << 0;
        QTest::newRow("2.5 is 2") << "2.5" << 2;
        // -0.5 drops to -1, and 2 × (−1 − 1) = −4, so the words land at boxes −4..0 and only the
        // last one is seen, in box 0.
        QTest::newRow("-0.5 is -1: only the last word shown") << "-0.5" << -4;
        QTest::newRow("-1") << "-1" << -4;
        // 2 × (−2 − 1) = −6 puts every one of the five words below box 0.
        QTest::newRow("-2: none shown") << "-2" << -6;
        // Any box far below 0 serves here; the check is only that no word is shown.
        QTest::newRow("-1e300: none shown") << "-1e300" << -1000;
        QTest::newRow("1e300 starts over at 0") << "1e300" << 0;
        // A start that is no number counts as 0.
        QTest::newRow("letters: 0") << "abc" << 0;
        QTest::newRow("empty: 0") << "" << 0;
    }
    void firstIndex() {
        QFETCH(QString, start);
        QFETCH(int, firstBox);
        PollingRig rig;
        rig.setFields("1", "3", "0", "5");
        rig.paintAllBoxes(kBlack, "old");
        rig.polling.comDoOnceClick();
        rig.form.txtStartID->setText(start); // changed by the engineer after sending
        // The five words 100..500 are shown as 1.00 to 5.00, so each box's text names which word
        // landed there.
        rig.link.deliver(registerReply({100, 200, 300, 400, 500}));

        for (int box = 0; box < Form::kSensorRows; ++box) {
            // Box minus first box gives the index of the word meant for this box; an index outside
            // 0..4 means the box got no word.
            const int word = box - firstBox;
            QLineEdit* value = rig.form.txtValue[size_t(box)];
            if (word >= 0 && word < 5) {
                QCOMPARE(value->text(), QStringLiteral("%1.00").arg(word + 1));
                QCOMPARE(rig.form.foreColor(value), kBlack);
            } else {
                // Boxes without a word keep their text and the red of the click.
                QCOMPARE(value->text(), QStringLiteral("old"));
                QCOMPARE(rig.form.foreColor(value), kRed);
            }
        }
    }

    // Words that name no box are still read: each 0xFFFF among them counts.
    void noReadingOutsideTheBoxesCounts() {
        PollingRig rig;
        // Start 12 puts words 0 and 1 in boxes 22 and 23 and drops words 2 to 4.
        rig.setFields("1", "3", "12", "5");
        rig.form.state.EventCount = 1;
        rig.polling.comDoOnceClick();
        // 0x0C is the start, 12, and 0x05 is the five registers.
        QCOMPARE(rig.sentFrames(), QStringList{"01 03 00 0C 00 05 45 CA"});
        // Word 0 is 0xFFFF and lands in box 22; words 2 and 3 are 0xFFFF with no box, but they
        // still count.
        rig.link.deliver(registerReply({0xFFFF, 100, 0xFFFF, 0xFFFF, 200}));
        QCOMPARE(rig.form.txtValue[22]->text(), QStringLiteral("0"));
        QCOMPARE(rig.form.txtValue[23]->text(), QStringLiteral("1.00"));
        // Starting from 1, one receive event plus three 0xFFFF words gives 5, which lblErrCounter
        // shows too.
        QCOMPARE(rig.form.state.EventCount, 1 + 1 + 3);
        QCOMPARE(rig.form.lblErrCounter->text(), QStringLiteral("5"));
    }

    // The words shown come from the expected length alone, never from past the reply's end.
    void replyLength_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes"); // boxes 0..3 after the reply; "red" keeps "old"
        QTest::addColumn<int>("eventRise");
        // Three words take 3 header bytes, 6 data bytes and 2 CRC bytes, 11 in all.
        const QByteArray full = registerReply({2500, 0xFF38, 0xFFFF});
        QTest::newRow("complete") << full << QStringList{"25.00", "-2.00", "0", "red"} << 2;
        // Eight bytes hold the header, words 0 and 1 and one byte of word 2, which is not shown;
        // without the 0xFFFF, only the receive event counts.
        QTest::newRow("last word cut") << full.left(8) << QStringList{"25.00", "-2.00", "red", "red"} << 1;
        // Four bytes hold only one byte of the first word, so no box changes.
        QTest::newRow("cut inside the first word")
            << full.left(4) << QStringList{"red", "red", "red", "red"} << 1;
        QTest::newRow("address only") << full.left(1) << QStringList{"red", "red", "red", "red"} << 1;
        QTest::newRow("nothing waiting") << QByteArray() << QStringList{"red", "red", "red", "red"} << 1;
        // The byte count is set to 2, yet all three words are read, because the number of words
        // comes from the request.
        QTest::newRow("a byte count that lies")
            << QByteArray(full).replace(2, 1, "\x02") << QStringList{"25.00", "-2.00", "0", "red"} << 2;
        // Bytes past the expected reply are ignored, so the second reply's words reach no box.
        QTest::newRow("two replies together")
            << full + registerReply({1, 2, 3}) << QStringList{"25.00", "-2.00", "0", "red"} << 2;
    }
    void replyLength() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, boxes);
        QFETCH(int, eventRise);
        PollingRig rig;
        rig.setFields("1", "3", "0", "3");
        rig.paintAllBoxes(kBlack, "old");
        rig.polling.comDoOnceClick();
        // Reset after the click so that only the reply's events are counted.
        rig.form.state.EventCount = 0;
        rig.link.waiting = reply; // raised by hand: a short reply would not reach the threshold
        rig.link.raise(SerialLink::kEventReceive);
        for (int box = 0; box < boxes.size(); ++box) {
            QLineEdit* value = rig.form.txtValue[size_t(box)];
            // "red" marks a box the reply did not fill: it keeps "old" and the red of the click.
            if (boxes[box] == "red") {
                QCOMPARE(value->text(), QStringLiteral("old"));
                QCOMPARE(rig.form.foreColor(value), kRed);
            } else {
                QCOMPARE(value->text(), boxes[box]);
                QCOMPARE(rig.form.foreColor(value), kBlack);
            }
        }
        QCOMPARE(rig.form.state.EventCount, eventRise);
    }

    // The worked example through the rig: three words from station 1 at start 0, with both
    // counters starting at 6.
    void workedExample() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "3");
        rig.paintAllBoxes(kBlack, "old");
        rig.form.lblErrCounter->setText("6");
        rig.form.state.EventCount = 6;

        rig.polling.comDoOnceClick();
        // The receive threshold is the whole expected reply: 3 header bytes, 3 × 2 data bytes and
        // 2 CRC bytes make 11.
        QVERIFY(rig.link.writes.contains("RThreshold=11"));
        // Exactly one frame is output per click.
        QCOMPARE(rig.link.writes.filter("Output=").join('|'),
                 QStringLiteral("Output=01 03 00 00 00 03 05 CB"));
        QCOMPARE(rig.form.txtCommand->text(), QStringLiteral("01 03 00 00 00 03 05 CB "));
        // sendSequence holds mode 1 after a single query; portClosed shows that a refused click
        // leaves the earlier mode in place.
        QCOMPARE(rig.sendSequence.cmdMode(), qint16(1));
        for (QLineEdit* box : rig.form.txtValue)
            QCOMPARE(rig.form.foreColor(box), kRed);

        // The reply: station 1, function 3, 6 data bytes, the words 09C4, FF38 and FFFF, then the
        // CRC 60 54.
        rig.link.deliver(QByteArray::fromHex("010306"
                                             "09C4"
                                             "FF38"
                                             "FFFF"
                                             "6054"));
        // The reply appears as hex, with a space before each byte.
        QCOMPARE(rig.form.txtState->toPlainText(), QStringLiteral(" 01 03 06 09 C4 FF 38 FF FF 60 54"));
        // 0x09C4 = 2500 gives 25.00, 0xFF38 gives −2.00, and 0xFFFF gives a bare 0.
        QCOMPARE(rig.form.txtValue[0]->text(), QStringLiteral("25.00"));
        QCOMPARE(rig.form.txtValue[1]->text(), QStringLiteral("-2.00"));
        QCOMPARE(rig.form.txtValue[2]->text(), QStringLiteral("0"));
        for (int box = 0; box < Form::kSensorRows; ++box) {
            QLineEdit* value = rig.form.txtValue[size_t(box)];
            QCOMPARE(rig.form.foreColor(value), box < 3 ? kBlack : kRed);
            if (box >= 3)
                QCOMPARE(value->text(), QStringLiteral("old"));
        }
        // Starting from 6, the receive event and the one 0xFFFF add 2, giving 8.
        QCOMPARE(rig.form.lblErrCounter->text(), QStringLiteral("8"));
        // An answered query leaves the connected image in front.
        QCOMPARE(rig.form.frontStatusImage(), rig.form.imgConnected);
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // A click on a closed port, with earlier state set up so that both what the click changes and
    // what it keeps can be seen.
    void portClosed() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "3");
        // Mode 5 is set before the click, and it must still be 5 afterwards.
        rig.sendSequence.expectReply(5);
        rig.form.txtCommand->setText("FA 25 02 00 00 01 99 FE ");
        rig.form.txtState->setPlainText(" FA");
        rig.paintAllBoxes(kBlack, "old");
        rig.link.setPortOpen(false);
        // Drops what the rig recorded during setup, so any write seen later comes from the click.
        rig.link.clearRecord();

        rig.polling.comDoOnceClick();

        QCOMPARE(rig.dialogs.texts(), QStringList{kPortNotOpen});
        QCOMPARE(rig.dialogs.messages.first().title, QString());
        // The status image turns to not connected and PortReady falls.
        QCOMPARE(rig.form.frontStatusImage(), rig.form.imgNotConnected);
        QCOMPARE(rig.form.state.PortReady, false);
        QCOMPARE(rig.link.writes, QStringList());
        // Nothing is sent, and the send mode and command text stay as they were.
        QCOMPARE(rig.sendSequence.cmdMode(), qint16(5));
        QCOMPARE(rig.form.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
        // Clearing the state text and marking the boxes red happen before the port is found
        // closed.
        QCOMPARE(rig.form.txtState->toPlainText(), QString());
        for (QLineEdit* box : rig.form.txtValue)
            QCOMPARE(rig.form.foreColor(box), kRed);
    }
};

QTEST_MAIN(TestSingleQuery)
#include "tst_single_query.moc"
