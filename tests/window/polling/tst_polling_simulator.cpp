// SPDX-License-Identifier: GPL-3.0-or-later
// The real window and serial port against the module simulator on a pseudo-terminal.

#include "form/form.h"
#include "simulator_beside_window.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TestPollingSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(line_.start(
            {"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--baud", "19200"}));
    }

    void singleThenCyclic() {
        RealPortWindow tool(line_.directory());
        Form& form = tool.form();
        form.show();
        QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
        QVERIFY(form.state.PortReady);

        form.txtDataLength->setText("4");
        form.comDoOnce->click();
        QCOMPARE(form.txtCommand->text(), QStringLiteral("01 03 00 00 00 04 44 09 "));
        QTRY_COMPARE(form.foreColor(form.txtValue[3]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
        QCOMPARE(form.txtValue[1]->text(), QStringLiteral("-2.00"));
        QCOMPARE(form.txtValue[2]->text(), QStringLiteral("0")); // no reading
        QCOMPARE(form.txtValue[3]->text(), QStringLiteral("0")); // no sensor
        QCOMPARE(form.foreColor(form.txtValue[4]), kRed);
        QCOMPARE(form.txtState->toPlainText().size(), 13 * 3);
        QCOMPARE(form.frontStatusImage(), form.imgConnected);

        form.txtValue[0]->setText("old");
        form.txtTimerSet->setText("100");
        form.cmdOneM->click();
        QCOMPARE(form.lblCounter->text(), QStringLiteral("1"));
        QTRY_VERIFY(form.lblCounter->text().toInt() >= 5);
        form.cmdStopOnce->click();
        QVERIFY(!form.Timer2->isTicking());
        QCOMPARE(form.Timer2->interval(), 100);
        // Each answered poll counts its event and the two readings of FFFF; how many were
        // answered depends on the machine's load, so only require that the run was heard.
        // The last poll may still be on its way when the run stops.
        QTRY_COMPARE(form.foreColor(form.txtValue[3]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
        QVERIFY(form.state.EventCount >= 1 + 3);
        QCOMPARE(tool.dialogs.texts(), QStringList());
    }

private:
    SimulatorBesideWindow line_;
};

QTEST_MAIN(TestPollingSimulator)
#include "tst_polling_simulator.moc"
