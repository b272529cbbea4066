// SPDX-License-Identifier: GPL-3.0-or-later
// The bus scan window on the real window and serial port, against several simulated modules.

#include "form/form.h"
#include "scan/scan_window.h"
#include "simulator_beside_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

class TestScanWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Two modules at 19200 baud that hear nothing at another rate; the window opens at 9600.
        QVERIFY(line_.start({"--address", "3,6", "--sensors", "2,5", "--baud", "19200", "--rate-check"},
                            QProcess::ForwardedErrorChannel, "4,9600\r\n"));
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
