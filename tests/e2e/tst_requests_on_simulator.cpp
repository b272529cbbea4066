// SPDX-License-Identifier: GPL-3.0-or-later
// The real window and serial port against the module simulator: each request goes out byte for
// byte, and its reply lands in txtState and reaches the handler of its CmdMode.

#include "exchange/reception.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/form.h"
#include "module/hex_text.h"
#include "simulator_beside_window.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

class TestRequestsOnSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachRequestRoundTrip_data();
    void eachRequestRoundTrip();
    void portBoxClickRunsOncePerSelection();

private:
    // The frames the simulator logged receiving ("rx <hex>"), gathered since the row began.
    QStringList receivedFrames();

    SimulatorBesideWindow line_;
    std::unique_ptr<RealPortWindow> tool_;
    QList<QPair<int, QByteArray>> handled_;
    QByteArray simulatorLog_;
    QStringList framesReceived_;
};

void TestRequestsOnSimulator::initTestCase() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(line_.start({"--address", "2", "--sensors", "3", "--temps", "25.00,-2.00,none", "--verbose"},
                        QProcess::SeparateChannels));

    tool_ = std::make_unique<RealPortWindow>(line_.directory());
    QVERIFY2(tool_->link.portOpen(), "start-up did not open COM4");
    // Spies in place of the features' handlers, except the register read, whose own
    // handler shows that the reply reached it.
    for (qint16 mode : {2, 3, 5, 6, 8})
        tool_->window.reception().setHandler(mode, [this, mode](const QByteArray& reply) {
            handled_.append({mode, reply});
        });
}

QStringList TestRequestsOnSimulator::receivedFrames() {
    simulatorLog_ += line_.simulator.process.readAllStandardError();
    const qsizetype complete = simulatorLog_.lastIndexOf('\n') + 1;
    for (const QByteArray& line : simulatorLog_.left(complete).split('\n')) {
        // Every byte that reached the module: whole frames, and bytes it skipped or discarded.
        for (const char* kind : {"] rx ", "] skipped: ", "] discarded after silence: "}) {
            const qsizetype at = line.indexOf(kind);
            if (at >= 0)
                framesReceived_ << QString::fromLatin1(line.mid(at + qsizetype(strlen(kind))))
                                       .section("  ", 0, 0)
                                       .trimmed();
        }
    }
    simulatorLog_.remove(0, complete);
    return framesReceived_;
}

void TestRequestsOnSimulator::eachRequestRoundTrip_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("wire");  // what the module receives
    QTest::addColumn<QString>("reply"); // what txtState shows (at least the threshold's worth)
    QTest::addColumn<int>("mode");

    QTest::newRow("register read") << "registerRead"
                                   << "02 03 00 00 00 03 05 F8"
                                   << " 02 03 06 09 C4 FF 38 FF FF" << 1;
    QTest::newRow("identify") << "identify"
                              << "02 22 01 0A 00 04 D9 C3"
                              << " 02 22 08 28 01 6B 1D 4E 0A 01 91" << 2;
    QTest::newRow("serial-number read") << "ReadSensorID"
                                        << "02 23 01 01 00 08 95 C4"
                                        << " 02 23 08 28 01 6B 1D 4E 0A 00" << 3;
    QTest::newRow("address read") << "addressRead"
                                  << "FA 25 02 00 00 01 99 FE"
                                  << " 02 25 02 02" << 5;
    QTest::newRow("sensor search") << "sensorSearch"
                                   << "FA 25 05 01 00 02 89 4B 00"
                                   << " 02 25 01 03" << 6;
    QTest::newRow("serial-number write") << "WriteSensorID"
                                         << "02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC"
                                         << " 02 22 08 28 00 00 00 00 00 00 00" << 8;
    QTest::newRow("address change") << "addressChange"
                                    << "02 06 0B 00 00 05 4B DE"
                                    << " 05 06 0B 00 00 05" << 5;
    QTest::newRow("address change back") << "addressChangeBack"
                                         << "05 06 0B 00 00 02 0B AB"
                                         << " 02 06 0B 00 00 02" << 5;
}

void TestRequestsOnSimulator::eachRequestRoundTrip() {
    QFETCH(QString, request);
    QFETCH(QString, wire);
    QFETCH(QString, reply);
    QFETCH(int, mode);

    Form& form = tool_->form();
    form.txtStationID->setText("2");
    form.txtFunID->setText("3");
    form.txtStartID->setText("0");
    form.txtDataLength->setText("3");
    for (QLineEdit* box : form.txtValue)
        Form::setForeColor(box, kRed);
    receivedFrames();
    framesReceived_.clear();
    handled_.clear();
    form.txtState->clear();

    // The register read as the engineer asks for it, so its own handler knows how many words
    // come; the others through the window's send sequence, as their features hand them over.
    SendSequence& send = tool_->window.sendSequence();
    if (request == "registerRead")
        form.comDoOnce->click();
    else if (request == "identify")
        send.send(identifyFrame(2, 10));
    else if (request == "ReadSensorID")
        send.send(serialNumberReadFrame(2, 1));
    else if (request == "addressRead")
        send.send(addressReadFrame());
    else if (request == "sensorSearch")
        send.send(sensorSearchFrame());
    else if (request == "WriteSensorID")
        send.send(serialNumberWriteFrame(2, 1, {0x28, 0, 0, 0, 0, 0, 0, 0}));
    else if (request == "addressChange")
        send.send(addressChangeFrame(2, 5));
    else
        send.send(addressChangeFrame(5, 2));
    QCOMPARE(send.cmdMode(), qint16(mode));

    QTRY_VERIFY2(form.txtState->toPlainText().startsWith(reply), qPrintable(form.txtState->toPlainText()));
    QTRY_COMPARE(receivedFrames().join(' '), wire);
    QCOMPARE(form.frontStatusImage(), form.imgConnected);
    if (mode == 1) {
        QCOMPARE(form.txtValue[0]->text(), QString("25.00"));
        QCOMPARE(form.txtValue[1]->text(), QString("-2.00"));
        QCOMPARE(Form::foreColor(form.txtValue[2]), kBlack);
        QCOMPARE(Form::foreColor(form.txtValue[3]), kRed);
    } else {
        QVERIFY(!handled_.isEmpty());
        QCOMPARE(handled_.first().first, mode);
        QCOMPARE(replyHexText(handled_.first().second).left(reply.size()), reply);
    }
    QCOMPARE(tool_->dialogs.texts(), QStringList());
}

void TestRequestsOnSimulator::portBoxClickRunsOncePerSelection() {
    // An engineer picks COM4 again with the keyboard: one close and one open, no message.
    Form& form = tool_->form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    int opens = 0;
    QObject::connect(form.Combo1, &QComboBox::activated, &form, [&] { ++opens; });
    form.Combo1->setFocus();
    form.Combo1->setCurrentIndex(2);
    QTest::keyClick(form.Combo1, Qt::Key_Down);
    QCOMPARE(form.Combo1->currentIndex(), 3);
    QCOMPARE(opens, 1);
    QVERIFY(tool_->link.portOpen());
    QCOMPARE(tool_->link.commPort(), qint16(4));
    QTest::keyClicks(form.Combo1, "9"); // typing alone is no selection
    QCOMPARE(opens, 1);
    QCOMPARE(tool_->link.commPort(), qint16(4));
    QVERIFY(tool_->link.portOpen());
    form.Combo1->setEditText("COM4");
}

QTEST_MAIN(TestRequestsOnSimulator)
#include "tst_requests_on_simulator.moc"
