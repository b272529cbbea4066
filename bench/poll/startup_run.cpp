// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup_run.h"

#include "figures.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

namespace {

struct OneStart {
    // -1 means no "shown" line was seen, which is how runStartups detects a failed start.
    double shownMs = -1;
    long peakRssKb = 0;
    QString said; // a message the window showed instead of running
};

// Time from starting the process to its "shown" line, and its "rss" line.
OneStart startOnce(const QString& program, const QStringList& arguments, const QString& device) {
    OneStart result;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable points the started window's COM4 at `device`.
    environment.insert(QStringLiteral("KR7300_COM4"), device);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded, so only the child's standard output lines are parsed.
    child.setStandardErrorFile(QProcess::nullDevice());
    // The clock starts before `start`, so process creation is included in `shownMs`.
    const bench::Clock::time_point started = bench::Clock::now();
    child.start(program, arguments);
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (!child.canReadLine() &&
            !child.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 500)))) {
            // The loop gives up only when the child has exited and nothing is left buffered to
            // read.
            if (child.state() == QProcess::NotRunning && !child.canReadLine())
                break;
            continue;
        }
        // All lines read in one batch share this timestamp, so "shown" is timed when its batch
        // arrived.
        const bench::Clock::time_point now = bench::Clock::now();
        while (child.canReadLine()) {
            const QList<QByteArray> words = child.readLine().trimmed().split(' ');
            // Only the first "shown" line sets the time. Any later one is ignored.
            if (words.value(0) == "shown" && result.shownMs < 0)
                result.shownMs = bench::milliseconds(now - started);
            else if (words.value(0) == "rss")
                result.peakRssKb = words.value(1).toLong();
            else if (words.value(0) == "said")
                result.said = QString::fromUtf8(words.mid(1).join(' '));
        }
        // An "rss" or "said" line ends the reading. The child is then left to exit or be killed
        // below.
        if (result.peakRssKb > 0 || !result.said.isEmpty())
            break;
    }
    child.waitForFinished(5000);
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(2000);
    }
    return result;
}

} // namespace

StartupFigures runStartups(const QString& program, int runs, int polls, const QString& device) {
    StartupFigures out;
    std::vector<double> bareRss;
    for (int run = 0; run < runs; ++run) {
        // Within each run the bare window starts first and ours second, so both are sampled under
        // similar conditions.
        const OneStart bare = startOnce(program, {"--bare"}, device);
        const OneStart ours = startOnce(program, {}, device);
        // A single failed start aborts the whole measurement and returns with whatever samples
        // were gathered so far.
        if (bare.shownMs < 0 || ours.shownMs < 0) {
            out.error = QStringLiteral("%1 did not show its window").arg(program);
            return out;
        }
        out.bareMs.push_back(bare.shownMs);
        out.oursMs.push_back(ours.shownMs);
        bareRss.push_back(double(bare.peakRssKb));
    }
    // Only the bare window's memory is gathered across runs. Ours comes from the separate polled
    // start below.
    out.barePeakRssKb = long(bench::percentile(bareRss, 0.5));
    // One extra start with `--polls` measures our window's memory after it has handled replies,
    // not just after start-up.
    const OneStart polled = startOnce(program, {"--polls", QString::number(polls)}, device);
    out.oursPeakRssKb = polled.peakRssKb;
    // A message from the window takes precedence over a missing memory report.
    if (!polled.said.isEmpty())
        out.error = QStringLiteral("%1: the window said \"%2\"").arg(program, polled.said);
    else if (out.oursPeakRssKb == 0)
        out.error = QStringLiteral("%1 reported no memory").arg(program);
    return out;
}
