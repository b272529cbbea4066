// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_peer_run.h"

#include "figures.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <sys/prctl.h>

#include <csignal>

SideFigures runQtPeer(const QString& program, const PollCase& pollCase, const QString& device) {
    SideFigures out;
    QProcess peer;
    peer.setProgram(program);
    peer.setArguments({"--device", device, "--baud", QString::number(pollCase.baud), "--registers",
                       QString::number(pollCase.registers), "--interval",
                       QString::number(pollCase.intervalMs), "--polls", QString::number(pollCase.polls)});
    // Only standard output is read below. The peer's standard error passes straight through to
    // ours.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This runs in the child before the program starts. It has the kernel send the peer SIGTERM if
    // this process dies, so no peer is left polling the device.
    peer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    peer.start();
    if (!peer.waitForStarted(5000)) {
        out.error = QStringLiteral("cannot run %1").arg(program);
        return out;
    }
    // Each line: "poll <ms> <right> <cpu ms>", "skipped", or "done <peak KiB>".
    double firstCpu = -1;
    double lastCpu = -1;
    bool done = false;
    // The peer gets three times its nominal polling time plus 15 s. For example, 100 polls at 100
    // ms give 45000 ms.
    QDeadlineTimer deadline(qint64(pollCase.polls) * pollCase.intervalMs * 3 + 15000);
    while (!done && !deadline.hasExpired()) {
        // The wait is capped at 1 s so the process state and the deadline are checked regularly.
        // The loop stops early once the peer has exited.
        if (!peer.canReadLine() &&
            !peer.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            if (peer.state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (peer.canReadLine()) {
            const QList<QByteArray> words = peer.readLine().trimmed().split(' ');
            if (words.value(0) == "poll") {
                ++out.sent;
                // The fourth word is cumulative CPU, so per-poll CPU is the difference from the
                // previous line. The first line only sets the starting point.
                const double cpu = words.value(3).toDouble();
                if (lastCpu >= 0)
                    out.cpuMs.push_back(cpu - lastCpu);
                if (firstCpu < 0)
                    firstCpu = cpu;
                lastCpu = cpu;
                // The third word is "1" only for a complete, correct reply. Only those replies
                // contribute a latency.
                if (words.value(2) == "1") {
                    ++out.shown;
                    out.latencyMs.push_back(words.value(1).toDouble());
                } else {
                    out.messages << QStringLiteral("a reply missing or wrong");
                }
            } else if (words.value(0) == "skipped") {
                // A skipped tick counts as a request sent but adds no CPU sample.
                ++out.sent;
                out.messages << QStringLiteral("tick skipped: the last request was still unanswered");
            } else if (words.value(0) == "done") {
                out.peakRssKb = words.value(1).toLong();
                done = true;
            }
        }
    }
    if (!done)
        out.error =
            QStringLiteral("bench-qt-peer did not finish (%1 of %2 polls)").arg(out.sent).arg(pollCase.polls);
    // CPU per poll is the span from the first to the last reading divided by the number of
    // differences. For example, 10 to 40 ms over 99 differences gives about 0.30 ms.
    out.cpuMsPerPoll = out.cpuMs.empty() ? 0 : (lastCpu - firstCpu) / double(out.cpuMs.size());
    // The peer is given time to exit by itself and is killed only if it is still running.
    peer.waitForFinished(5000);
    if (peer.state() != QProcess::NotRunning)
        peer.kill();
    peer.waitForFinished(2000);
    return out;
}
