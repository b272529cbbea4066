// SPDX-License-Identifier: GPL-3.0-or-later
// The worked example against a Modbus RTU server that shares no code with ours (pymodbus),
// over a pseudo-terminal pair: the real window, the real serial link.

#include "form/form.h"
#include "real_port_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// initTestCase starts socat and the server once for the whole class, workedExample uses them
// through the window, and cleanupTestCase stops both.
class TestPollingIndependentServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void workedExample();

private:
    // True once the server process holds the device open.
    bool serverHasDeviceOpen() const;

    // Holds both pseudo-terminal links and whatever writeCommSet writes; the window in
    // workedExample starts from the same directory.
    QTemporaryDir work_;
    QProcess socat_;
    QProcess server_;
};

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

void TestPollingIndependentServer::initTestCase() {
    if (QStandardPaths::findExecutable("socat").isEmpty())
        QSKIP("socat is not installed (scripts/setup installs it)");
    // execute returns the exit code, so a failed import, or an interpreter that cannot start,
    // skips the test.
    if (QProcess::execute(kPython, {"-c", "import pymodbus.server, serial"}) != 0)
        QSKIP("Debian's python3-pymodbus is not installed (scripts/setup installs it)");

    const QString ours = work_.filePath("ours");
    const QString theirs = work_.filePath("theirs");
    // socat joins two pseudo-terminals, linked as "ours" and "theirs"; raw with echo off passes
    // the bytes unchanged and sends nothing back.
    socat_.start("socat", {"pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    QTRY_VERIFY(QFile::exists(ours) && QFile::exists(theirs));

    server_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The last three arguments are, in hex, 09C4, FF38 and FFFF, the same words that workedExample
    // expects in the reply.
    server_.start(kPython,
                  {QFINDTESTDATA("modbus_rtu_server.py"), theirs, "19200", "1", "2500", "65336", "65535"});
    QVERIFY(server_.waitForStarted());
    // A started process need not have opened its end yet, so /proc is polled for up to 20 s before
    // any request goes out.
    QTRY_VERIFY_WITH_TIMEOUT(serverHasDeviceOpen(), 20000);

    // Points the window at our end of the pair; workedExample checks that start-up opened it.
    qputenv("KR7300_COM4", ours.toLocal8Bit());
    QVERIFY(writeCommSet(work_.path()));
}

void TestPollingIndependentServer::cleanupTestCase() {
    for (QProcess* process : {&server_, &socat_}) {
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
    }
}

bool TestPollingIndependentServer::serverHasDeviceOpen() const {
    // canonicalFilePath follows the link to the real device, which the descriptor links under
    // /proc name; QDir::System is needed to list those links.
    const QString device = QFileInfo(work_.filePath("theirs")).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(server_.processId()));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System))
        if (fd.symLinkTarget() == device)
            return true;
    return false;
}

void TestPollingIndependentServer::workedExample() {
    RealPortWindow tool(work_.path());
    Form& form = tool.form();
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");

    form.txtStationID->setText("1");
    form.txtFunID->setText("3");
    form.txtStartID->setText("0");
    form.txtDataLength->setText("3");
    const qint32 eventsBefore = form.state.EventCount;
    form.comDoOnce->click();
    // The command box shows the request with a trailing space.
    QCOMPARE(form.txtCommand->text(), QString("01 03 00 00 00 03 05 CB "));
    // The reply comes asynchronously, so the check retries for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(form.txtState->toPlainText(), QString(" 01 03 06 09 C4 FF 38 FF FF 60 54"),
                              5000);
    QCOMPARE(form.txtValue[0]->text(), QString("25.00"));
    QCOMPARE(form.txtValue[1]->text(), QString("-2.00"));
    QCOMPARE(form.txtValue[2]->text(), QString("0"));
    for (int i = 0; i < Form::kSensorRows; ++i)
        QCOMPARE(Form::foreColor(form.txtValue[i]), i < 3 ? kBlack : kRed);
    // The receive event and the one reading of FFFF.
    QCOMPARE(form.state.EventCount, eventsBefore + 2);
    QCOMPARE(form.lblErrCounter->text(), QString::number(eventsBefore + 2));
    QCOMPARE(form.frontStatusImage(), form.imgConnected);
    QCOMPARE(tool.dialogs.texts(), QStringList());
}

QTEST_MAIN(TestPollingIndependentServer)
#include "tst_polling_independent_server.moc"
