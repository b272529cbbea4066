// The real window and serial port against the module simulator on a pseudo-terminal.

#include "form.h"
#include "main_window.h"
#include "qserial_port_link.h"
#include "recording_dialogs.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The window and serial link are driven against a separate simulator process. The whole case is
// skipped when that process is not available.
class TestPollingSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The simulator's path comes only from the environment, so the test skips rather than
        // fails when it runs outside CTest.
        const QString program = qEnvironmentVariable("KR7300_SIM");
        if (program.isEmpty())
            QSKIP("KR7300_SIM is not set: run this test through CTest, which points it at kr7300d-sim");
        if (!QFileInfo(program).isExecutable())
            QSKIP(qPrintable(QStringLiteral("the simulator %1 has not been built").arg(program)));

        simulator_.setProgram(program);
        // The simulator is set up as address 1 with three sensors reading 25.00, -2.00 and
        // nothing. Its baud rate matches the 19200 written to comm.set below.
        simulator_.setArguments(
            {"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--baud", "19200"});
        // The simulator's stderr is forwarded to the test output, while stdout stays readable for
        // the device line.
        simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator_.start();
        QVERIFY2(simulator_.waitForStarted(5000), qPrintable(simulator_.errorString()));
        // Its first line is the device to open.
        QDeadlineTimer deadline(5000);
        // The loop waits until a whole line is available. All the reads share one five-second
        // deadline.
        while (!simulator_.canReadLine() && !deadline.hasExpired())
            simulator_.waitForReadyRead(int(deadline.remainingTime()));
        device_ = QString::fromLocal8Bit(simulator_.readLine()).trimmed();
        // A device path must be absolute. Anything else means the simulator printed no device.
        QVERIFY2(device_.startsWith(u'/'), qPrintable("no device from the simulator: " + device_));
        // KR7300_COM4 is pointed at the pseudo-terminal. singleThenCyclic then requires that
        // start-up opened COM4.
        qputenv("KR7300_COM4", device_.toLocal8Bit());

        QVERIFY(programDirectory_.isValid());
        // comm.set lives in the temporary directory that MainWindow receives as its program
        // directory.
        QFile settings(programDirectory_.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The file selects port 4 at 19200 baud and ends in CR LF.
        settings.write("4,19200\r\n");
    }

    void cleanupTestCase() {
        if (simulator_.state() == QProcess::NotRunning)
            return;
        // The simulator is asked to exit first and killed only if it has not stopped within five
        // seconds. The final wait lets the process end before the QProcess is destroyed.
        simulator_.terminate();
        if (!simulator_.waitForFinished(5000))
            simulator_.kill();
        simulator_.waitForFinished(5000);
    }

    void singleThenCyclic() {
        QSerialPortLink link;
        RecordingDialogs dialogs;
        MainWindow window(programDirectory_.path(), link, dialogs);
        Form& form = window.form();
        form.show();
        QVERIFY2(link.portOpen(), "start-up did not open COM4");
        QVERIFY(form.state.PortReady);

        // Four registers are requested while the simulator has three sensors, so the fourth box
        // reports "no sensor".
        form.txtDataLength->setText("4");
        form.comDoOnce->click();
        // The echo is written as soon as the request goes out, with a space after every byte.
        QCOMPARE(form.txtCommand->text(), QStringLiteral("01 03 00 00 00 04 44 09 "));
        // QTRY_COMPARE keeps polling until the reply has been shown. The last requested box
        // turning black marks that moment.
        QTRY_COMPARE(form.foreColor(form.txtValue[3]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
        QCOMPARE(form.txtValue[1]->text(), QStringLiteral("-2.00"));
        QCOMPARE(form.txtValue[2]->text(), QStringLiteral("0")); // no reading
        QCOMPARE(form.txtValue[3]->text(), QStringLiteral("0")); // no sensor
        // The box beyond the four requested ones stays red.
        QCOMPARE(form.foreColor(form.txtValue[4]), kRed);
        // 39 characters in txtState fit three characters for each of thirteen bytes.
        QCOMPARE(form.txtState->toPlainText().size(), 13 * 3);
        QCOMPARE(form.frontStatusImage(), form.imgConnected);

        // The first box is overwritten so that reading "25.00" again later proves the cyclic run
        // refreshed it.
        form.txtValue[0]->setText("old");
        form.txtTimerSet->setText("100");
        form.cmdOneM->click();
        // The counter already shows 1 right after the click, so the first poll does not wait for
        // the timer.
        QCOMPARE(form.lblCounter->text(), QStringLiteral("1"));
        // The test waits for at least five polls at 100 ms each.
        QTRY_VERIFY(form.lblCounter->text().toInt() >= 5);
        form.cmdStopOnce->click();
        // Stopping halts the timer but keeps the interval the user set.
        QVERIFY(!form.Timer2->isTicking());
        QCOMPARE(form.Timer2->interval(), 100);
        // Each answered poll counts its event and the two readings of FFFF; how many were
        // answered depends on the machine's load, so only require that the run was heard.
        // The last poll may still be on its way when the run stops.
        QTRY_COMPARE(form.foreColor(form.txtValue[3]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
        QVERIFY(form.state.EventCount >= 1 + 3);
        // No dialog may have been shown during either run.
        QCOMPARE(dialogs.texts(), QStringList());
    }

private:
    // The simulator process, kept running from initTestCase until cleanupTestCase.
    QProcess simulator_;
    QString device_;
    // The directory that stands in as the program directory. It holds comm.set and is removed
    // along with it.
    QTemporaryDir programDirectory_;
};

// QTEST_MAIN creates the application object that the real window needs.
QTEST_MAIN(TestPollingSimulator)
#include "tst_polling_simulator.moc"
