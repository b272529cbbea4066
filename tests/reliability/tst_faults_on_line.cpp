// SPDX-License-Identifier: GPL-3.0-or-later
// Cyclic polling at 50 ms through the real window and serial port against a simulator that
// drops, corrupts and splits replies. Nothing may crash; every reply the window read must be a
// run of the bytes the simulator sent (its log says which), every value shown must be that
// reply's word; the counters must add up. Peak and current resident memory are printed at the
// start and the end. KR7300_SOAK_POLLS sets the number of polls: 300 (about 15 s) by default, as
// CTest runs it; scripts/soak runs the long form.

#include "form/form.h"
#include "module/temperature.h"
#include "simulator_beside_window.h"
#include "simulator_log.h"
#include "test_bytes.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

QString memoryLine() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("(no /proc/self/status)");
    QStringList parts;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM") || line.startsWith("VmRSS"))
            parts << QString::fromLatin1(line.simplified());
    return parts.join(QStringLiteral(", "));
}

QByteArray bytesOfHexText(const QString& text) {
    return QByteArray::fromHex(text.toLatin1());
}

// What the simulator logged, summed up: the bytes of every reply it put on the line, in order,
// the requests it heard and the replies it dropped, corrupted and split.
struct LineSummary {
    QByteArray sent;
    int requests = 0;
    int dropped = 0;
    int corrupted = 0;
    int split = 0;
};

LineSummary summarise(const QByteArray& log) {
    const SimulatorLog read = readSimulatorLog(log);
    LineSummary summary;
    summary.requests = read.requests;
    for (const SimulatorReply& reply : read.replies) {
        if (reply.dropped) {
            ++summary.dropped;
            continue;
        }
        summary.corrupted += reply.corrupted;
        summary.split += reply.split;
        summary.sent += reply.bytes;
    }
    return summary;
}

// One receive event as the window showed it.
struct Shown {
    QByteArray reply;
    QStringList boxes;
};

} // namespace

class TestFaultsOnLine : public QObject {
    Q_OBJECT

private slots:
    void pollsThroughDropsCorruptionAndSplits();
};

void TestFaultsOnLine::pollsThroughDropsCorruptionAndSplits() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const int polls = qEnvironmentVariableIntValue("KR7300_SOAK_POLLS") > 0
                          ? qEnvironmentVariableIntValue("KR7300_SOAK_POLLS")
                          : 300;
    constexpr int kRegisters = 4;

    SimulatorBesideWindow line;
    QVERIFY(line.start({"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--baud", "19200",
                        "--drop", "0.05", "--corrupt", "0.05", "--split", "--seed", "7", "--verbose"},
                       QProcess::SeparateChannels));

    RealPortWindow tool(line.directory());
    Form& form = tool.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
    qInfo("memory at start: %s", qPrintable(memoryLine()));

    // Connected after the window's own handler, so each record sees what that event showed.
    QList<Shown> shown;
    int events = 0;
    QObject::connect(&tool.link, &SerialLink::onComm, &form, [&] {
        ++events;
        if (tool.link.commEvent() != SerialLink::kEventReceive)
            return;
        Shown record{bytesOfHexText(form.txtState->toPlainText()), {}};
        for (QLineEdit* box : form.txtValue)
            record.boxes << box->text();
        shown << record;
    });

    form.txtDataLength->setText(QString::number(kRegisters));
    form.txtTimerSet->setText("50");
    QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
    events = 0; // the run's counters start at 1 here
    QTRY_VERIFY_WITH_TIMEOUT(form.lblCounter->text().toInt() > polls, polls * 50 * 4);
    QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
    QTest::qWait(500); // the last reply, and the simulator's log of it
    qInfo("memory at end after %d polls: %s", form.lblCounter->text().toInt() - 1, qPrintable(memoryLine()));

    line.simulator.stop();
    const LineSummary log = summarise(line.simulator.process.readAllStandardError());
    qInfo("simulator: %d requests, %d replies dropped, %d corrupted, %d split; window: %lld replies shown",
          log.requests, log.dropped, log.corrupted, log.split, qlonglong(shown.size()));

    QCOMPARE(tool.dialogs.texts(), QStringList());
    // Every poll went out and was heard; the faults really happened.
    QCOMPARE(form.lblCounter->text().toInt(), 1 + log.requests);
    QVERIFY(log.dropped > 0 && log.corrupted > 0 && log.split > 0);
    QVERIFY(!shown.isEmpty());

    int noReadings = 0;
    for (const Shown& record : shown) {
        // Whatever was read in one event is a contiguous run of what the simulator sent: nothing
        // invented, nothing mixed out of order.
        QVERIFY2(log.sent.contains(record.reply),
                 qPrintable("read bytes the simulator never sent: " + hexText(record.reply)));
        // Each box the reply reached shows that reply's word.
        for (int word = 0; word < kRegisters && 3 + 2 * word + 1 < record.reply.size(); ++word) {
            const quint16 value =
                quint16(quint8(record.reply[3 + 2 * word]) << 8 | quint8(record.reply[3 + 2 * word + 1]));
            noReadings += value == 0xFFFF;
            QCOMPARE(record.boxes[word], temperatureText(value));
        }
    }
    // lblErrCounter: 1 at the start of the run, one per serial event, one per reading of FFFF.
    QCOMPARE(form.lblErrCounter->text(), QString::number(1 + events + noReadings));
    QCOMPARE(form.state.EventCount, 1 + events + noReadings);
}

QTEST_MAIN(TestFaultsOnLine)
#include "tst_faults_on_line.moc"
