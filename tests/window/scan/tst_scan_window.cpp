// SPDX-License-Identifier: GPL-3.0-or-later
// The bus scan window on the real window and serial port, against several simulated modules;
// and through device servers: ser2net in front of the simulator's line, the simulator as a
// Modbus TCP gateway.

#include "device_server_peer.h"
#include "form/form.h"
#include "scan/scan_window.h"
#include "simulator_beside_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace {
constexpr int kServerPort = 5; // the window's port number mapped to the device server

// The modules of the line at the rate they speak, before a device server.
const QStringList kModules{"--address", "3,6", "--sensors", "2,5", "--baud", "19200"};

// A device server on a loopback port of its own that stays the same when it is started again:
// ser2net on the line's pseudo-terminal ("ser2net"), or the simulator being one itself, a
// transparent one ("tcp") or a Modbus TCP gateway ("mbap"), its modules as `simulatorArguments`.
class DeviceServer {
public:
    DeviceServer(QString kind, QString lineDevice, QStringList simulatorArguments)
        : kind_(std::move(kind)), lineDevice_(std::move(lineDevice)),
          simulatorArguments_(std::move(simulatorArguments)), port_(freeLoopbackPort()) {}

    // Empty when it can run here; else why not.
    QString unavailable() const { return kind_ == u"ser2net" ? Ser2net::unavailable() : QString(); }

    bool start() {
        if (kind_ == u"ser2net")
            return ser2net_.start(lineDevice_, port_, 19200);
        return simulator_.start(simulatorArguments_ +
                                QStringList{QStringLiteral("--") + kind_, QString::number(port_)});
    }
    // Started, with the window's port kServerPort leading to it and chosen at `rate` in the
    // comm.set of `programDirectory`.
    bool startForWindow(const QString& programDirectory, int rate) {
        if (!start())
            return false;
        qputenv(qPrintable(QStringLiteral("KR7300_COM%1").arg(kServerPort)), url().toLocal8Bit());
        return writeCommSet(programDirectory,
                            QByteArray::number(kServerPort) + ',' + QByteArray::number(rate));
    }
    // Gone at once, as a device server that loses power.
    void stop() {
        ser2net_.kill();
        simulator_.stop();
    }
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(kind_ == u"mbap" ? "mbap" : "tcp").arg(port_);
    }

private:
    QString kind_;
    QString lineDevice_;
    QStringList simulatorArguments_;
    quint16 port_;
    Ser2net ser2net_;
    SimulatorProcess simulator_;
};

// Chooses port n in the port box as the engineer does: the selection runs the box's click.
void choosePort(Form& form, int port) {
    form.Combo1->setCurrentIndex(port - 1);
    emit form.Combo1->activated(port - 1);
}

// "address@rate:sensors" a row.
QStringList tableRows(const QTableWidget& table) {
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row)
        rows << table.item(row, 0)->text() + u'@' + table.item(row, 1)->text() + u':' +
                    table.item(row, 2)->text();
    return rows;
}
} // namespace

class TestScanWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Two modules at 19200 baud that hear nothing at another rate; the window opens at 9600.
        QVERIFY(line_.start(kModules + QStringList{"--rate-check"}, QProcess::ForwardedErrorChannel,
                            "4,9600\r\n"));
    }

    // Scan while the window polls: the polling stops and the window says so; the modules are
    // found at their rate; choosing one puts its address and rate into the main window, and a
    // single query then reaches it.
    void findsAndChoosesAModule() {
        RealPortWindow tool(line_.directory());
        Form& form = tool.form();
        form.show();
        QVERIFY(tool.link.portOpen());
        QCOMPARE(form.Combo2->currentText(), QStringLiteral("9600"));
        form.txtTimerSet->setText("100");
        form.cmdOneM->click();
        QVERIFY(form.Timer2->isTicking());

        ScanWindow& scan = tool.window.openBusScan();
        QCOMPARE(scan.windowTitle(), QStringLiteral("总线扫描"));
        QVERIFY(QTest::qWaitForWindowExposed(&scan));
        scan.findChild<QCheckBox*>("rate38400")->setChecked(false);
        scan.findChild<QSpinBox*>("from")->setValue(1);
        scan.findChild<QSpinBox*>("to")->setValue(8);
        auto* table = scan.findChild<QTableWidget*>("found");
        auto* note = scan.findChild<QLabel*>("pollingNote");
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QVERIFY(!form.Timer2->isTicking());
        QVERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("循环采集")));
        QVERIFY(!tool.link.portOpen()); // the scan has the port
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 30000);
        QVERIFY(tool.link.portOpen()); // given back
        QCOMPARE(scan.findChild<QProgressBar*>("progress")->value(), 16);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("3"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("19200"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("6"));

        // Choose module 6: a double click on its row.
        const QRect cell = table->visualItemRect(table->item(1, 0));
        QVERIFY(!cell.isEmpty());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(form.txtStationID->text(), QStringLiteral("6"));
        QCOMPARE(form.Combo2->currentText(), QStringLiteral("19200"));
        form.txtDataLength->setText("2");
        form.comDoOnce->click();
        QTRY_COMPARE(form.foreColor(form.txtValue[1]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("31.00"));
    }

    // On a line that never falls quiet the scan goes on, and "停止" ends it within one probe and
    // gives the port back to the main window.
    void stopOnANoisyLine() {
        SimulatorProcess noisy;
        QVERIFY(noisy.start({"--address", "200", "--baud", "19200", "--noise", "200"}));
        noisy.mapPort(5);
        QTemporaryDir directory;
        QVERIFY(writeCommSet(directory.path(), "5,19200\r\n"));
        RealPortWindow tool(directory.path());
        QVERIFY(tool.link.portOpen());

        ScanWindow& scan = tool.window.openBusScan();
        scan.findChild<QCheckBox*>("rate9600")->setChecked(false);
        scan.findChild<QCheckBox*>("rate38400")->setChecked(false);
        scan.findChild<QSpinBox*>("from")->setValue(1);
        scan.findChild<QSpinBox*>("to")->setValue(247);
        auto* progress = scan.findChild<QProgressBar*>("progress");
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QVERIFY(scan.scanning());
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 3, 10000);
        QTest::mouseClick(scan.findChild<QPushButton*>("stop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 2000);
        QVERIFY(progress->value() < 247);
        QVERIFY(tool.link.portOpen());
        QVERIFY(scan.findChild<QLabel*>("status")->text().startsWith(QStringLiteral("扫描已停止")));
    }

    void throughADeviceServer_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("simulatorArguments");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("gatewayAnswers");
        const QStringList twoModules{"3@19200:—", "6@19200:—"};
        QTest::newRow("RTU over TCP, ser2net")
            << "ser2net" << QStringList{} << 19200 << twoModules << QString();
        // Pieces of a reply come as far apart as a serial line's silence between frames: in a
        // stream that is no end of the reply, and the lone module's sensor count still comes whole.
        QTest::newRow("RTU over TCP, replies in pieces")
            << "tcp"
            << QStringList{"--address", "3", "--sensors", "2", "--baud", "1200", "--split", "--seed", "7"}
            << 1200 << QStringList{"3@1200:2"} << QString();
        QTest::newRow("Modbus TCP gateway")
            << "mbap" << kModules + QStringList{"--no-path", "4"} << 19200 << twoModules
            << QStringLiteral("网关自己的应答，不计为模块：\n网关：无通往该地址的路径（0A）：1 个地址（4）\n"
                              "网关：模块无应答（0B）：5 个地址（1、2、5、7、8）");
        // The gateway's 0B comes after the probe's wait: a silent address, its late answer dropped
        // by its transaction id, not taken for the next address's.
        QTest::newRow("gateway slower than a probe")
            << "mbap" << kModules + QStringList{"--no-path", "4", "--gateway-wait", "1000"} << 19200
            << twoModules
            << QStringLiteral("网关自己的应答，不计为模块：\n网关：无通往该地址的路径（0A）：1 个地址（4）");
    }
    // Through a device server the scan frames as the connection does and asks at the server's
    // serial rate alone, whatever rates are ticked: the modules found are the simulator's, once
    // each, and a gateway's own answers are counted apart. The port is the window's again after.
    void throughADeviceServer() {
        QFETCH(QString, kind);
        QFETCH(QStringList, simulatorArguments);
        QFETCH(int, rate);
        QFETCH(QStringList, found);
        QFETCH(QString, gatewayAnswers);
        DeviceServer server(kind, line_.simulator.device, simulatorArguments);
        if (const QString why = server.unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir directory;
        QVERIFY(server.startForWindow(directory.path(), rate));
        RealPortWindow tool(directory.path());
        QVERIFY2(tool.link.portOpen(), qPrintable(tool.link.errorText()));

        ScanWindow& scan = tool.window.openBusScan();
        scan.findChild<QSpinBox*>("from")->setValue(1);
        scan.findChild<QSpinBox*>("to")->setValue(8);
        QCOMPARE(scan.chosenRates(), (QList<int>{9600, 19200, 38400}));
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QVERIFY(scan.scanning());
        auto* lineNote = scan.findChild<QLabel*>("lineNote");
        QVERIFY(lineNote->isVisible());
        QVERIFY2(lineNote->text().contains(server.url()) && lineNote->text().contains(QString::number(rate)),
                 qPrintable(lineNote->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 20000);
        const QString status = scan.findChild<QLabel*>("status")->text();
        QCOMPARE(status, QStringLiteral("扫描结束：找到 %1 个模块。").arg(found.size()));
        QCOMPARE(tableRows(*scan.findChild<QTableWidget*>("found")), found);
        QCOMPARE(scan.findChild<QProgressBar*>("progress")->value(), 8);
        auto* gatewayNote = scan.findChild<QLabel*>("gatewayAnswers");
        QCOMPARE(gatewayNote->isVisible(), !gatewayAnswers.isEmpty());
        QCOMPARE(gatewayNote->text(), gatewayAnswers);
        QVERIFY2(tool.link.portOpen(), qPrintable(tool.link.errorText())); // given back
        QCOMPARE(tool.dialogs.texts(), QStringList());
    }

    void deviceServerGoneMidScan_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("RTU over TCP, ser2net") << "ser2net";
        QTest::newRow("Modbus TCP gateway") << "mbap";
    }
    // The device server goes away mid-scan: the scan ends at once with one line naming the port,
    // the main window shows the loss as a loss of its own, nothing floods and nothing reconnects
    // behind the engineer's back; once the server is back, choosing the port again opens it and a
    // scan runs on it.
    void deviceServerGoneMidScan() {
        QFETCH(QString, kind);
        DeviceServer server(kind, line_.simulator.device, kModules);
        if (const QString why = server.unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir directory;
        QVERIFY(server.startForWindow(directory.path(), 19200));
        RealPortWindow tool(directory.path());
        Form& form = tool.form();
        QVERIFY2(tool.link.portOpen(), qPrintable(tool.link.errorText()));

        ScanWindow& scan = tool.window.openBusScan();
        QSignalSpy lost(&scan, &ScanWindow::portLost);
        QSignalSpy ended(&scan, &ScanWindow::scanEnded);
        scan.findChild<QSpinBox*>("from")->setValue(1);
        scan.findChild<QSpinBox*>("to")->setValue(247);
        auto* progress = scan.findChild<QProgressBar*>("progress");
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 3, 10000);
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 5000);
        QVERIFY(progress->value() < 247);
        // Heard before the loss, listed all the same.
        QCOMPARE(tableRows(*scan.findChild<QTableWidget*>("found")).value(0), QStringLiteral("3@19200:—"));
        const QString status = scan.findChild<QLabel*>("status")->text();
        QVERIFY2(status.startsWith(QStringLiteral("扫描中断：COM5（%1）已断开：").arg(server.url())),
                 qPrintable(status));
        QVERIFY2(status.endsWith(QStringLiteral("\n请在主窗口重新选择端口。")), qPrintable(status));
        QVERIFY(!tool.link.portOpen());
        const QString tip = form.imgNotConnected->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("COM5（%1）已断开：").arg(server.url())), qPrintable(tip));
        QTest::qWait(300);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!tool.link.portOpen());
        QCOMPARE(tool.dialogs.texts(), QStringList());

        QVERIFY(server.start());
        choosePort(form, kServerPort);
        QVERIFY2(tool.link.portOpen(), qPrintable(tool.link.errorText()));
        scan.findChild<QSpinBox*>("to")->setValue(3);
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 10000);
        QCOMPARE(tableRows(*scan.findChild<QTableWidget*>("found")), QStringList{"3@19200:—"});
        QVERIFY(tool.link.portOpen());
    }

    // Without an open port nothing is sent and the window says why.
    void needsTheWindowsPort() {
        RealPortWindow tool(line_.directory());
        tool.link.setPortOpen(false);
        ScanWindow& scan = tool.window.openBusScan();
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QVERIFY(!scan.scanning());
        QVERIFY(scan.findChild<QLabel*>("status")->text().contains(QStringLiteral("没有打开串口")));
    }

private:
    SimulatorBesideWindow line_;
};

QTEST_MAIN(TestScanWindow)
#include "tst_scan_window.moc"
