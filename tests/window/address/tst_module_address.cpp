// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and changing the module's address, clicked and typed on the real window (enlarged, so
// that the address group below the initial client area can be reached).

#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "message_texts.h"
#include "window_rig.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace AddressText;

namespace {

// Frame12 ends at 7815 twips from the client's top.
constexpr int kEnlargedHeight = 7815 / 15 + 10;

// The window is resized to 7815 / 15 + 10 = 531 pixels high before it is shown, which brings the
// address group into reach.
struct AddressRig : WindowRig {
    AddressRig() {
        form().resize(form().width(), kEnlargedHeight);
        showMain();
    }
    void paintValues(const QColor& color) {
        for (QLineEdit* box : form().txtValue)
            Form::setForeColor(box, color);
    }
    // form() is called through a non-const pointer, so the const_cast is needed here; the count is
    // the number of value boxes whose text colour is kRed.
    int redValues() const {
        int red = 0;
        for (QLineEdit* box : const_cast<AddressRig*>(this)->form().txtValue)
            red += Form::foreColor(box) == kRed ? 1 : 0;
        return red;
    }
};

// value(0) returns the hex text of the single frame, or an empty string when hexTexts gives
// nothing.
QString frameText(const RequestFrame& frame) {
    return hexTexts({frame.bytes}).value(0);
}

} // namespace

class TestModuleAddress : public QObject {
    Q_OBJECT

private slots:
    void readClick() {
        AddressRig rig;
        Form& form = rig.form();
        rig.paintValues(kBlack);
        form.txtState->setPlainText(" 01 03");
        form.TXTSN->setPlainText("earlier text");
        QVERIFY(form.TXTSN->isHidden());
        QTest::mouseClick(form.cmdReadAdd, Qt::LeftButton);

        // The read is one fixed frame, and command mode 5 is what later lets any reply be read as
        // an address.
        QCOMPARE(rig.sentFrames(), QStringList{"FA 25 02 00 00 01 99 FE"});
        QCOMPARE(rig.window->sendSequence().cmdMode(), qint16(5));
        QCOMPARE(form.txtState->toPlainText(), QString());
        QVERIFY(form.TXTSN->isVisibleTo(&form));
        QCOMPARE(form.TXTSN->toPlainText(), QString());
        QVERIFY(form.PictureShow->isVisibleTo(&form));
        // Twenty boxes, not all twenty-four.
        for (int i = 0; i < Form::kSensorRows; ++i)
            QCOMPARE(Form::foreColor(form.txtValue[size_t(i)]), i < 20 ? kRed : kBlack);
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    void changeClick_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("frame");   // empty: nothing sent

        // Addresses from 0 to 249 are accepted and rounded down (249.7 gives 249, -0.5 gives -1
        // and is refused); the current address is accepted up to 255, and the new address is
        // checked before it.
        QTest::newRow("1 to 5") << "1"
                                << "5"
                                << "" << frameText(addressChangeFrame(1, 5));
        QTest::newRow("249 is the highest") << "1"
                                            << "249"
                                            << "" << frameText(addressChangeFrame(1, 249));
        QTest::newRow("249.7 sends 249") << "1"
                                         << "249.7"
                                         << "" << frameText(addressChangeFrame(1, 249));
        QTest::newRow("0 is accepted") << "1"
                                       << "0"
                                       << "" << frameText(addressChangeFrame(1, 0));
        QTest::newRow("from 255, reported by a module") << "255"
                                                        << "7"
                                                        << "" << frameText(addressChangeFrame(255, 7));
        QTest::newRow("current 3.9 is 3") << "3.9"
                                          << "7"
                                          << "" << frameText(addressChangeFrame(3, 7));
        QTest::newRow("250") << "1"
                             << "250" << kBadNewAddress << "";
        QTest::newRow("-1") << "1"
                            << "-1" << kBadNewAddress << "";
        QTest::newRow("-0.5 is -1") << "1"
                                    << "-0.5" << kBadNewAddress << "";
        QTest::newRow("empty") << "1"
                               << "" << kBadNewAddress << "";
        QTest::newRow("no number") << "1"
                                   << "abc" << kBadNewAddress << "";
        QTest::newRow("1e308") << "1"
                               << "1e308" << kBadNewAddress << "";
        QTest::newRow("new checked first") << "x"
                                           << "250" << kBadNewAddress << "";
        QTest::newRow("current no number") << "x"
                                           << "5" << kBadCurrentAddress << "";
        QTest::newRow("current empty") << ""
                                       << "5" << kBadCurrentAddress << "";
        QTest::newRow("current 256") << "256"
                                     << "5" << kBadCurrentAddress << "";
        QTest::newRow("current -1") << "-1"
                                    << "5" << kBadCurrentAddress << "";
    }
    void changeClick() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        QFETCH(QString, frame);

        AddressRig rig;
        Form& form = rig.form();
        rig.paintValues(kBlack);
        form.txtState->setPlainText(" 01 03");
        form.TXTSN->setPlainText("earlier text");
        typeInto(form.txtSetID[0], current);
        typeInto(form.txtSetID[1], next);
        QTest::mouseClick(form.cmdChangeID, Qt::LeftButton);

        // Done in every case: the mode and two red boxes.
        QCOMPARE(rig.window->sendSequence().cmdMode(), qint16(5));
        // Exactly two boxes are red, and box 1 is one of them, whether the click sends a frame or
        // shows a message.
        QCOMPARE(rig.redValues(), 2);
        QCOMPARE(Form::foreColor(form.txtValue[1]), kRed);
        QCOMPARE(form.TXTSN->toPlainText(), QString("earlier text")); // never cleared by this click
        // An empty message means the change goes through: no dialog, one frame sent, and that
        // frame shown in txtCommand.
        if (message.isEmpty()) {
            QVERIFY(rig.dialogs.messages.isEmpty());
            QCOMPARE(rig.sentFrames(), QStringList{frame});
            // txtCommand holds the frame's hex followed by a trailing space.
            QCOMPARE(form.txtCommand->text(), frame + " ");
            QCOMPARE(form.txtState->toPlainText(), QString());
            QVERIFY(form.TXTSN->isVisibleTo(&form));
        } else {
            QCOMPARE(rig.dialogs.texts(), QStringList{message});
            QCOMPARE(rig.dialogs.messages[0].buttons, Dialogs::Buttons::Ok);
            QVERIFY(rig.link.frames.isEmpty());
            QCOMPARE(form.txtState->toPlainText(), QString(" 01 03"));
            QVERIFY(form.TXTSN->isHidden());
        }
    }

    // Whatever answers while CmdMode is 5 reports the module's address in byte 0.
    void reply_data() {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("address");

        // The address is byte 0 of the reply, read as unsigned: 0x0C gives 12 and 0xFF gives 255,
        // whatever the other bytes are.
        QTest::newRow("read, 0x0C") << "cmdReadAdd" << hexBytes("0C 25 02 0C 00 00") << "12";
        QTest::newRow("read, 0") << "cmdReadAdd" << hexBytes("00 25 02 00 00 00") << "0";
        QTest::newRow("read, 255") << "cmdReadAdd" << hexBytes("FF 25 02 FF 00 00") << "255";
        QTest::newRow("change answered by 5") << "cmdChangeID" << hexBytes("05 06 0B 00 00 05 00 00") << "5";
        QTest::newRow("change, any byte 0 counts")
            << "cmdChangeID" << hexBytes("FA 01 02 03 04 05 06 07") << "250";
        QTest::newRow("length and CRC are not looked at")
            << "cmdReadAdd" << hexBytes("07 00 00 00 00 00 00") << "7";
    }
    void reply() {
        QFETCH(QString, click);
        QFETCH(QByteArray, reply);
        QFETCH(QString, address);

        AddressRig rig;
        Form& form = rig.form();
        typeInto(form.txtSetID[1], "5");
        form.TXTSN->setPlainText("earlier text");
        // The button is found by its object name, taken from the data column.
        QTest::mouseClick(form.findChild<QPushButton*>(click), Qt::LeftButton);
        rig.link.deliver(reply);

        QCOMPARE(form.txtSetID[0]->text(), address);
        QCOMPARE(form.txtStationID->text(), address);
        QCOMPARE(form.TXTSN->toPlainText(), kReport.arg(address));
        // txtState shows the reply's hex text after a leading space.
        QCOMPARE(form.txtState->toPlainText(), QString(" " + hexTexts({reply}).value(0)));
    }

    // The port closed: the steps before the send are done; nothing is written.
    void portClosed() {
        AddressRig rig;
        Form& form = rig.form();
        // The record is cleared after closing the port, so an empty frames list shows that the
        // click itself wrote nothing.
        rig.link.setPortOpen(false);
        rig.link.clearRecord();
        QTest::mouseClick(form.cmdReadAdd, Qt::LeftButton);
        QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
        // The frame is still built and shown before the send finds the port closed.
        QCOMPARE(form.txtCommand->text(), QString("FA 25 02 00 00 01 99 FE "));
        QVERIFY(rig.link.frames.isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestModuleAddress)
#include "tst_module_address.moc"
