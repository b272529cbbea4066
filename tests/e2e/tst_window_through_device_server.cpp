// SPDX-License-Identifier: GPL-3.0-or-later
// The real window through a device server: ports.map maps COM5 to tcp://, Debian's ser2net
// serves the simulator's pseudo-terminal there in raw TCP mode. And COM7 to mbap://, the
// simulator being a Modbus TCP gateway itself; and COM8 to mbap://, a plain gateway of our own
// that echoes the unit id in front of another simulator's pseudo-terminal.

#include "device_server_peer.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "module/crc16.h"
#include "module/hex_text.h"
#include "plain_gateway_peer.h"
#include "simulator_beside_window.h"
#include "test_bytes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
constexpr int kServedPort = 5;       // tcp:// through ser2net
constexpr int kRefusedPort = 6;      // tcp:// where nothing listens
constexpr int kGatewayPort = 7;      // mbap:// to the simulator
constexpr int kPlainGatewayPort = 8; // mbap:// to a plain gateway, a module at address 4 behind it

// Chooses port n in the port box as the engineer does: the selection runs the box's click.
void choosePort(Form& form, int port) {
    form.Combo1->setCurrentIndex(port - 1);
    emit form.Combo1->activated(port - 1);
}

QString statusNote(Form& form) {
    return form.imgNotConnected->toolTip();
}
} // namespace

class TestWindowThroughDeviceServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void singleAndCyclicQuery();
    void identifyAndSerialNumbers();
    void serverKilledMidPollThenReselected();
    void refusedHostIsTheOpenFailure();
    void modbusTcpGatewayShowsRtu();
    void addressThroughGateways_data();
    void addressThroughGateways();

private:
    void settle();

    SimulatorBesideWindow line_;
    Ser2net server_;
    SimulatorProcess gateway_;
    SimulatorProcess plainLine_;
    PlainGatewayPeer plainGateway_;
    quint16 servedPort_ = 0;
    quint16 refusedPort_ = 0;
    std::unique_ptr<RealPortWindow> tool_;
};

void TestWindowThroughDeviceServer::initTestCase() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = Ser2net::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(
        line_.start({"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--baud", "19200"},
                    QProcess::ForwardedErrorChannel, "5,19200\r\n"));
    servedPort_ = freeLoopbackPort();
    refusedPort_ = freeLoopbackPort();
    QVERIFY(servedPort_ != 0 && refusedPort_ != 0 && servedPort_ != refusedPort_);
    QVERIFY(server_.start(line_.simulator.device, servedPort_, 19200));

    QVERIFY(gateway_.start({"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--baud",
                            "19200", "--mbap", "0"}));
    QVERIFY2(gateway_.device.startsWith(QStringLiteral("mbap://127.0.0.1:")), qPrintable(gateway_.device));
    if (PlainGatewayPeer::unavailable().isEmpty()) {
        QVERIFY(plainLine_.start({"--address", "4", "--sensors", "2", "--baud", "19200"}));
        QVERIFY(plainGateway_.start(plainLine_.device, 19200));
    }

    QFile map(QDir(line_.directory()).filePath(QStringLiteral("ports.map")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(QStringLiteral("# the module behind device servers\n"
                             "COM%1=tcp://127.0.0.1:%2\n"
                             "COM%3=tcp://127.0.0.1:%4\n"
                             "COM%5=%6\n"
                             "COM%7=%8\n")
                  .arg(kServedPort)
                  .arg(servedPort_)
                  .arg(kRefusedPort)
                  .arg(refusedPort_)
                  .arg(kGatewayPort)
                  .arg(gateway_.device)
                  .arg(kPlainGatewayPort)
                  .arg(plainGateway_.url())
                  .toUtf8());
    map.close();

    tool_ = std::make_unique<RealPortWindow>(line_.directory());
    tool_->form().show();
    QVERIFY2(tool_->link.portOpen(), qPrintable(tool_->link.errorText()));
    QVERIFY(tool_->link.transport() != nullptr);
    const QString tip = tool_->form().Combo1->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("COM5 → tcp://127.0.0.1:%1（映射文件 ").arg(servedPort_)),
             qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("串口服务器（RTU over TCP）：127.0.0.1 端口 %1").arg(servedPort_)),
             qPrintable(tip));
}

void TestWindowThroughDeviceServer::cleanupTestCase() {
    tool_.reset();
}

void TestWindowThroughDeviceServer::singleAndCyclicQuery() {
    Form& form = tool_->form();
    form.txtStationID->setText("1");
    form.txtFunID->setText("3");
    form.txtStartID->setText("0");
    form.txtDataLength->setText("4");
    form.comDoOnce->click();
    QCOMPARE(form.txtCommand->text(), QStringLiteral("01 03 00 00 00 04 44 09 "));
    QTRY_COMPARE(form.foreColor(form.txtValue[3]), kBlack);
    QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
    QCOMPARE(form.txtValue[1]->text(), QStringLiteral("-2.00"));
    QCOMPARE(form.txtState->toPlainText().size(), 13 * 3);
    QCOMPARE(form.frontStatusImage(), form.imgConnected);

    form.txtValue[0]->setText("old");
    form.txtTimerSet->setText("100");
    form.cmdOneM->click();
    QTRY_VERIFY(form.lblCounter->text().toInt() >= 5);
    form.cmdStopOnce->click();
    QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
    QCOMPARE(tool_->dialogs.texts(), QStringList());
    settle();
}

void TestWindowThroughDeviceServer::settle() {
    // The last poll's reply may still be on its way: a request sent meanwhile would meet it, on a
    // line as through the device server.
    QTest::qWait(300);
}

void TestWindowThroughDeviceServer::identifyAndSerialNumbers() {
    Form& form = tool_->form();
    SendSequence& send = tool_->window.sendSequence();
    // Each request through the window's own sequence; the reply as txtState shows it.
    const auto exchange = [&](const RequestFrame& frame, const QString& shown) {
        form.txtState->clear();
        send.send(frame);
        QTRY_VERIFY2(form.txtState->toPlainText().startsWith(shown),
                     qPrintable(form.txtState->toPlainText()));
    };
    exchange(identifyFrame(1, 10), QStringLiteral(" 01 22 08 28 01 6B 1D 4E 0A"));
    exchange(serialNumberWriteFrame(1, 2, {0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}),
             QStringLiteral(" 01 22 08 28 11 22 33 44 55 66 77"));
    exchange(serialNumberReadFrame(1, 2), QStringLiteral(" 01 23 08 28 11 22 33 44 55 66 77"));
}

void TestWindowThroughDeviceServer::serverKilledMidPollThenReselected() {
    Form& form = tool_->form();
    MappedPortLink& link = tool_->link;
    if (!link.portOpen())
        choosePort(form, kServedPort);
    QVERIFY(link.portOpen());
    int losses = 0;
    QObject::connect(&link, &SerialLink::onComm, &link, [&link, &losses] {
        if (link.commEvent() == SerialLink::kEventLinkLost)
            ++losses;
    });
    form.txtDataLength->setText("3");
    form.txtTimerSet->setText("100");
    form.cmdOneM->click();
    QTRY_VERIFY(form.lblCounter->text().toInt() >= 3);

    server_.kill();
    QTRY_COMPARE(losses, 1);
    QVERIFY(!link.portOpen());
    QVERIFY2(statusNote(form).contains(QStringLiteral("COM5（tcp://127.0.0.1:%1）已断开：").arg(servedPort_)),
             qPrintable(statusNote(form)));
    // The next poll finds the port closed and says so once, as after an unplugged adapter; the
    // polls that follow wait for a port to be chosen. No second event, no hang.
    const QString portNotOpen = QStringLiteral("打开串口出错，请确定串口是否已被占用");
    QTRY_COMPARE(tool_->dialogs.texts().count(portNotOpen), 1);
    QTest::qWait(500);
    QCOMPARE(tool_->dialogs.texts().count(portNotOpen), 1);
    QCOMPARE(losses, 1);
    QVERIFY(form.Timer2->isTicking());

    QVERIFY(server_.start(line_.simulator.device, servedPort_, 19200));
    choosePort(form, kServedPort);
    QVERIFY2(link.portOpen(), qPrintable(link.errorText()));
    form.txtValue[0]->setText("old");
    QTRY_COMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
    const int polls = form.lblCounter->text().toInt();
    QTRY_VERIFY(form.lblCounter->text().toInt() >= polls + 3);
    form.cmdStopOnce->click();
    QCOMPARE(losses, 1);
    settle();
}

void TestWindowThroughDeviceServer::refusedHostIsTheOpenFailure() {
    Form& form = tool_->form();
    QSignalSpy events(&tool_->link, &SerialLink::onComm);
    choosePort(form, kRefusedPort);
    QVERIFY(!tool_->link.portOpen());
    QVERIFY2(statusNote(form).contains(
                 QStringLiteral("COM6（tcp://127.0.0.1:%1）无法打开：Connection refused").arg(refusedPort_)),
             qPrintable(statusNote(form)));
    QCOMPARE(events.size(), 0);
    form.comDoOnce->click();
    QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
    choosePort(form, kServedPort);
    QVERIFY2(tool_->link.portOpen(), qPrintable(tool_->link.errorText()));
    QCOMPARE(statusNote(form).contains(QStringLiteral("无法打开")), false);
}

void TestWindowThroughDeviceServer::modbusTcpGatewayShowsRtu() {
    Form& form = tool_->form();
    choosePort(form, kGatewayPort);
    QVERIFY2(tool_->link.portOpen(), qPrintable(tool_->link.errorText()));
    QVERIFY(form.Combo1->toolTip().contains(QStringLiteral("Modbus TCP 网关")));
    form.txtDataLength->setText("2");
    form.txtValue[1]->setText("old");
    form.comDoOnce->click();
    QTRY_COMPARE(form.txtValue[1]->text(), QStringLiteral("-2.00"));
    // The gateway's reply as the module would have put it on a line: its CRC made here.
    QCOMPARE(form.txtState->toPlainText(),
             replyHexText(withModbusCrc(QByteArray::fromHex("01030409c4ff38"))));
}

// Gateways give the broadcast's reply the unit id asked for, FA, and an address change's the old
// address: the window still shows the address the module answered from.
void TestWindowThroughDeviceServer::addressThroughGateways_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("change"); // "current new"; empty: the address read
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("reply"); // as txtState shows it, without its CRC
    QTest::newRow("address read, the simulator's gateway") << kGatewayPort << ""
                                                           << "1" << hexBytes("01 25 02 01");
    QTest::newRow("address read, a plain gateway") << kPlainGatewayPort << ""
                                                   << "4" << hexBytes("04 25 02 04");
    QTest::newRow("address change, a plain gateway") << kPlainGatewayPort << "4 6"
                                                     << "6" << hexBytes("06 06 0B 00 00 06");
}

void TestWindowThroughDeviceServer::addressThroughGateways() {
    QFETCH(int, port);
    QFETCH(QString, change);
    QFETCH(QString, address);
    QFETCH(QByteArray, reply);
    if (port == kPlainGatewayPort && plainGateway_.url().isEmpty())
        QSKIP(qPrintable(PlainGatewayPeer::unavailable()));
    Form& form = tool_->form();
    choosePort(form, port);
    QVERIFY2(tool_->link.portOpen(), qPrintable(tool_->link.errorText()));
    if (change.isEmpty()) {
        form.txtSetID[0]->setText("old");
        form.cmdReadAdd->click();
    } else {
        form.txtSetID[0]->setText(change.section(u' ', 0, 0));
        form.txtSetID[1]->setText(change.section(u' ', 1, 1));
        form.cmdChangeID->click();
    }
    QTRY_COMPARE(form.txtSetID[0]->text(), address);
    QCOMPARE(form.txtStationID->text(), address);
    QCOMPARE(form.TXTSN->toPlainText(), QStringLiteral("设备当前地址为:\n") + address);
    QCOMPARE(form.txtState->toPlainText(), replyHexText(withModbusCrc(reply)));
}

QTEST_MAIN(TestWindowThroughDeviceServer)
#include "tst_window_through_device_server.moc"
