// SPDX-License-Identifier: GPL-3.0-or-later
// bench-poll: cyclic polling of the real window against the module simulator, line speed
// emulated, beside Debian's mbpoll on the same simulator. Run on purpose; prints tables.

#include "figures.h"
#include "heap_settings.h"
#include "link_run.h"
#include "mbpoll_run.h"
#include "poll_case.h"
#include "qt_peer_run.h"
#include "simulator_process.h"
#include "startup_run.h"
#include "tool_run.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/prctl.h>

namespace {

// Settings of one benchmark run, filled by parseArguments. Every combination of bauds, registers
// and intervals is one case, so the defaults give 3 × 3 × 3 = 27 cases.
struct Options {
    std::vector<int> bauds{9600, 19200, 38400};
    std::vector<int> registers{1, 3, 24};
    std::vector<int> intervals{50, 100, 1000};
    // Polls per case. Outside the long run, main lowers it per case to fit budgetSeconds.
    int polls = 100;
    int budgetSeconds = 20;
    bool longRun = false;
    bool mbpoll = true;
    bool breakdown = false;
    bool qtPeer = true;
    // Start-ups timed per program by printStartups; 0 skips that part.
    int startupRuns = 20;
    // Programs to run. An empty or non-executable peer path leaves that peer out.
    QString simulator;
    QString mbpollProgram;
    QString qtPeerProgram;
    QString windowStartProgram;
};

// One case's figures. Each optional side stays empty when that side was not run.
struct CaseResult {
    PollCase pollCase;
    SideFigures ours;
    std::optional<SideFigures> linkAlone;
    std::optional<SideFigures> theirs;
    std::optional<SideFigures> qtPeer;
};

// The long run takes kLongPolls polls and passes kLongRssEvery to runTool as its step for memory
// samples.
constexpr int kLongPolls = 10000;
constexpr int kLongRssEvery = 1000;
// The share target is 99.9% of polls shown, and the latency target is a median within 1 ms above
// the line floor.
constexpr double kShareTarget = 0.999;
constexpr double kLatencyMarginMs = 1.0;

// Empty items are skipped, so "50,,100" gives {50, 100}. Any item that is not a positive integer,
// or a list with no items at all, gives nullopt.
std::optional<std::vector<int>> intList(const QString& text) {
    std::vector<int> values;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok);
        if (!ok || value <= 0)
            return std::nullopt;
        values.push_back(value);
    }
    if (values.empty())
        return std::nullopt;
    return values;
}

// Flushes after each line, so results appear as each case ends, even when stdout is a pipe.
void out(const QString& text) {
    std::fputs(qPrintable(text), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// NaN, as from an empty percentile, is printed as "-".
QString fixed(double value, int decimals = 2) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

// The median of the per-poll CPU times, which the table shows beside the mean.
double cpuMedian(const SideFigures& side) {
    return bench::percentile(side.cpuMs, 0.5);
}

// Always signed, for example "+0.42" or "-1.05".
QString signedFixed(double value) {
    return std::isnan(value) ? QStringLiteral("-") : QString::asprintf("%+.2f", value);
}

// Shown polls as a percentage of sent polls. For example, 998 of 1000 gives "99.80%", and no polls
// sent gives "-".
QString share(const SideFigures& side) {
    return side.sent == 0 ? QStringLiteral("-") : QString::asprintf("%.2f%%", 100.0 * side.shown / side.sent);
}

// KiB to MiB with one decimal; 2048 gives "2.0".
QString mib(long kib) {
    return QString::number(double(kib) / 1024.0, 'f', 1);
}

QString ratio(double ours, double theirs) {
    if (!(theirs > 0) || std::isnan(ours))
        return QStringLiteral("-");
    return QString::asprintf("%.2fx", ours / theirs);
}

// "text (x3); other text" in order of first appearance.
QString counted(const QStringList& texts) {
    QStringList unique;
    for (const QString& text : texts)
        if (!unique.contains(text))
            unique << text;
    QStringList parts;
    for (const QString& text : unique) {
        // Counts every occurrence of each distinct text. For example, {"a", "b", "a"} gives "a
        // (x2); b".
        const qsizetype count = texts.count(text);
        parts << (count > 1 ? QStringLiteral("%1 (x%2)").arg(text).arg(count) : text);
    }
    return parts.join(QStringLiteral("; "));
}

// True when the wire time fits in the interval. At 9600 baud with 24 registers the reply is 53
// bytes, so 64.5 characters take 67.19 ms, and a 50 ms interval cannot be carried.
bool lineCarries(const PollCase& pollCase) {
    return bench::lineFloorMs(pollCase.baud, pollCase.registers) < pollCase.intervalMs;
}

// Plain-text table: the first column left-aligned, the others right-aligned, each as wide as
// its widest cell.
class Table {
public:
    // Rows may have different numbers of cells. A missing cell adds nothing to its line.
    void add(QStringList cells) { rows_.push_back(std::move(cells)); }
    // Two passes: the first finds each column's widest cell, the second pads every cell to that
    // width.
    void print() const {
        std::vector<qsizetype> widths;
        for (const QStringList& cells : rows_)
            for (qsizetype i = 0; i < cells.size(); ++i) {
                // widths grows as soon as a row has more cells than any row seen before.
                if (qsizetype(widths.size()) <= i)
                    widths.push_back(0);
                widths[std::size_t(i)] = std::max(widths[std::size_t(i)], cells[i].size());
            }
        for (const QStringList& cells : rows_) {
            QString line;
            for (qsizetype i = 0; i < cells.size(); ++i) {
                const qsizetype width = widths[std::size_t(i)];
                // Two spaces separate the columns; only the first one is padded on the right.
                line += i == 0 ? cells[i].leftJustified(width)
                               : QStringLiteral("  ") + cells[i].rightJustified(width);
            }
            out(line);
        }
    }

private:
    std::vector<QStringList> rows_;
};

enum class Side { Tool, LinkAlone, Mbpoll, QtPeer };

// The 13 cells match printCase's 13 headings in order. Handling and painted exist only for our
// window. The link-alone peak RSS is dashed, since runLinkAlone reads the peak of this whole
// process.
QStringList row(Side side, const SideFigures& f, double floor) {
    const double median = bench::percentile(f.latencyMs, 0.5);
    const QString none = QStringLiteral("-");
    const bool ours = side == Side::Tool;
    const QString name = ours                      ? QStringLiteral("kr7300d-tool")
                         : side == Side::LinkAlone ? QStringLiteral("link alone")
                         : side == Side::QtPeer    ? QStringLiteral("Qt SerialBus")
                                                   : QStringLiteral("mbpoll");
    return {name,
            QString::number(f.sent),
            QString::number(f.shown),
            share(f),
            fixed(median),
            fixed(bench::percentile(f.latencyMs, 0.99)),
            signedFixed(median - floor),
            ours ? fixed(bench::percentile(f.handlingMs, 0.5)) : none,
            ours ? fixed(bench::percentile(f.paintMs, 0.5)) : none,
            fixed(bench::mean(f.periodMs)),
            fixed(f.cpuMsPerPoll, 3),
            fixed(cpuMedian(f), 3),
            side == Side::LinkAlone ? none : mib(f.peakRssKb)};
}

// The targets for one case, as one line of verdicts.
QString verdicts(const CaseResult& result) {
    // The share and latency verdicts apply only when the line can carry the case. The mbpoll
    // verdicts need an mbpoll run without error, and the Qt ones also need at least one Qt
    // latency.
    const PollCase& c = result.pollCase;
    const SideFigures& ours = result.ours;
    const double floor = bench::lineFloorMs(c.baud, c.registers);
    QStringList parts;
    if (lineCarries(c)) {
        // A case with no polls sent counts as a 0 share, so it misses.
        const double shown = ours.sent ? double(ours.shown) / ours.sent : 0.0;
        parts << QStringLiteral("shown >= 99.9%: %1").arg(shown >= kShareTarget ? "met" : "MISSED");
        const double over = bench::percentile(ours.latencyMs, 0.5) - floor;
        parts << QStringLiteral("median <= floor + 1 ms: %1 (%2 ms)")
                     .arg(over <= kLatencyMarginMs ? "met" : "MISSED", signedFixed(over));
    } else {
        parts << QStringLiteral(
                     "line cannot carry it (floor %1 ms >= interval): share and latency targets do not apply")
                     .arg(fixed(floor));
    }
    // Against mbpoll, equal counts as met (<=). Against Qt SerialBus, ours must be strictly lower.
    if (result.theirs && result.theirs->error.isEmpty()) {
        const SideFigures& theirs = *result.theirs;
        parts << QStringLiteral("CPU per poll (median) <= mbpoll: %1 (%2)")
                     .arg(cpuMedian(ours) <= cpuMedian(theirs) ? "met" : "MISSED",
                          ratio(cpuMedian(ours), cpuMedian(theirs)));
        parts << QStringLiteral("peak RSS <= mbpoll: %1 (%2)")
                     .arg(ours.peakRssKb <= theirs.peakRssKb ? "met" : "MISSED",
                          ratio(double(ours.peakRssKb), double(theirs.peakRssKb)));
    }
    if (result.qtPeer && result.qtPeer->error.isEmpty() && !result.qtPeer->latencyMs.empty()) {
        const SideFigures& qt = *result.qtPeer;
        const double oursMedian = bench::percentile(ours.latencyMs, 0.5);
        const double qtMedian = bench::percentile(qt.latencyMs, 0.5);
        parts << QStringLiteral("better than Qt SerialBus: request-to-display %1 (%2), CPU per poll %3 (%4), "
                                "peak RSS %5 (%6)")
                     .arg(oursMedian < qtMedian ? "met" : "MISSED", ratio(oursMedian, qtMedian),
                          cpuMedian(ours) < cpuMedian(qt) ? "met" : "MISSED",
                          ratio(cpuMedian(ours), cpuMedian(qt)),
                          ours.peakRssKb < qt.peakRssKb ? "met" : "MISSED",
                          ratio(double(ours.peakRssKb), double(qt.peakRssKb)));
    }
    return QStringLiteral("targets: ") + parts.join(QStringLiteral("; "));
}

// Prints one case: a header with the floor's arithmetic, the table, each side's failures, memory
// notes, an analysis of lost polls, messages, memory samples, and the verdict line.
void printCase(const CaseResult& result, const QString& load) {
    const PollCase& c = result.pollCase;
    const double floor = bench::lineFloorMs(c.baud, c.registers);
    out(QString());
    out(QStringLiteral("== %1 baud, %2 register%3, every %4 ms, %5 polls; line floor %6 ms "
                       "(%7 + 3.5 + %8 characters at 10 bits); load %9")
            .arg(c.baud)
            .arg(c.registers)
            .arg(c.registers == 1 ? "" : "s")
            .arg(c.intervalMs)
            .arg(c.polls)
            .arg(fixed(floor))
            .arg(bench::kRequestBytes)
            .arg(bench::replyBytes(c.registers))
            .arg(load));
    Table table;
    table.add({"", "polls", "shown", "share", "median", "p99", "med-floor", "handling", "painted", "period",
               "CPU mean", "CPU med", "peak RSS"});
    table.add({"", "", "", "", "ms", "ms", "ms", "ms", "ms", "ms", "ms", "ms", "MiB"});
    // Failures are gathered and printed after the table, so its rows stay together.
    QStringList failures;
    // main sets ours.error when no reply reached the boxes, so such a case shows a failure line in
    // place of our row.
    if (result.ours.error.isEmpty())
        table.add(row(Side::Tool, result.ours, floor));
    else
        failures << QStringLiteral("kr7300d-tool failed: ") + result.ours.error;
    // A side that sent something keeps its row even when it also failed, and both are printed.
    if (result.linkAlone) {
        if (result.linkAlone->sent > 0)
            table.add(row(Side::LinkAlone, *result.linkAlone, floor));
        if (!result.linkAlone->error.isEmpty())
            failures << QStringLiteral("link alone failed: ") + result.linkAlone->error;
    }
    if (result.theirs) {
        const SideFigures& theirs = *result.theirs;
        if (theirs.sent > 0) {
            table.add(row(Side::Mbpoll, theirs, floor));
            // The ratio row leaves the count columns blank, so its ratios line up under median,
            // p99, both CPU columns and peak RSS.
            table.add({QStringLiteral("ours/mbpoll"), "", "", "",
                       ratio(bench::percentile(result.ours.latencyMs, 0.5),
                             bench::percentile(theirs.latencyMs, 0.5)),
                       ratio(bench::percentile(result.ours.latencyMs, 0.99),
                             bench::percentile(theirs.latencyMs, 0.99)),
                       "", "", "", "", ratio(result.ours.cpuMsPerPoll, theirs.cpuMsPerPoll),
                       ratio(cpuMedian(result.ours), cpuMedian(theirs)),
                       ratio(double(result.ours.peakRssKb), double(theirs.peakRssKb))});
        }
        if (!theirs.error.isEmpty())
            failures << QStringLiteral("mbpoll failed: ") + theirs.error;
    }
    if (result.qtPeer) {
        const SideFigures& qt = *result.qtPeer;
        if (qt.sent > 0) {
            table.add(row(Side::QtPeer, qt, floor));
            table.add(
                {QStringLiteral("ours/Qt"), "", "", "",
                 ratio(bench::percentile(result.ours.latencyMs, 0.5), bench::percentile(qt.latencyMs, 0.5)),
                 ratio(bench::percentile(result.ours.latencyMs, 0.99), bench::percentile(qt.latencyMs, 0.99)),
                 "", "", "", "", ratio(result.ours.cpuMsPerPoll, qt.cpuMsPerPoll),
                 ratio(cpuMedian(result.ours), cpuMedian(qt)),
                 ratio(double(result.ours.peakRssKb), double(qt.peakRssKb))});
        }
        if (!qt.error.isEmpty())
            failures << QStringLiteral("Qt SerialBus peer failed: ") + qt.error;
    }
    table.print();
    for (const QString& failure : failures)
        out(failure);
    QString notes = QStringLiteral("our resident memory %1 -> %2 MiB over the run")
                        .arg(mib(result.ours.rssBeforeKb), mib(result.ours.rssAfterKb));
    if (result.theirs && result.theirs->error.isEmpty())
        notes +=
            QStringLiteral("; mbpoll start-up and exit %1 ms CPU (not in its CPU mean); mbpoll pauses %2 ms "
                           "after each reply, so its period is the interval plus the exchange")
                .arg(fixed(result.theirs->startupCpuMs), QString::number(c.intervalMs));
    out(notes);
    // Lost polls are analysed only when the line can carry the case, since otherwise losses follow
    // from the line speed alone.
    if (result.ours.sent > result.ours.shown && lineCarries(c)) {
        // A poll is lost when its reply is not complete before the next request discards it: the
        // gap to that next request tells a late timer tick (our thread held up) from a late reply.
        QStringList gaps;
        // At most 12 gaps are listed, in the order runTool recorded them.
        for (const double gap : result.ours.missedPeriodMs)
            if (gaps.size() < 12)
                gaps << fixed(gap, 1);
        // Counts shown replies more than 10 ms above the floor. Percentile 1.0 below is the
        // slowest one.
        const auto slow = std::count_if(result.ours.latencyMs.begin(), result.ours.latencyMs.end(),
                                        [&](double latency) { return latency > floor + 10.0; });
        out(QStringLiteral(
                "%1 polls not shown; the next request came %2 ms after each; %3 replies shown more "
                "than 10 ms after the floor (slowest %4 ms)")
                .arg(result.ours.sent - result.ours.shown)
                .arg(gaps.join(QStringLiteral(", ")))
                .arg(slow)
                .arg(fixed(bench::percentile(result.ours.latencyMs, 1.0))));
    }
    if (result.theirs && !result.theirs->messages.isEmpty())
        out(QStringLiteral("mbpoll reported: ") + counted(result.theirs->messages));
    if (result.qtPeer && !result.qtPeer->messages.isEmpty())
        out(QStringLiteral("Qt SerialBus peer reported: ") + counted(result.qtPeer->messages));
    if (!result.ours.messages.isEmpty())
        out(QStringLiteral("message boxes raised by the window: ") + counted(result.ours.messages));
    // Printed only when memory samples were recorded. Front and back are then valid, and the
    // growth is the last sample minus the first.
    if (!result.ours.rss.empty()) {
        QStringList samples;
        for (const RssSample& sample : result.ours.rss)
            samples << QStringLiteral("%1: %2").arg(sample.polls).arg(sample.rssKb);
        out(QStringLiteral("our resident memory in KiB after n polls: ") +
            samples.join(QStringLiteral(", ")));
        const long growth = result.ours.rss.back().rssKb - result.ours.rss.front().rssKb;
        out(QStringLiteral("growth from poll %1 to poll %2: %3 KiB")
                .arg(result.ours.rss.front().polls)
                .arg(result.ours.rss.back().polls)
                .arg(growth));
    }
    out(verdicts(result));
}

// One row per case in run order. The header has 27 cells, like each row; the columns headed
// "mbpoll" and "Qt" hold those sides' shares.
void printSummary(const std::vector<CaseResult>& results) {
    out(QString());
    out(QStringLiteral("== summary: request-to-display in ms, CPU per poll (median) in ms, peak RSS in MiB"));
    Table table;
    table.add({"baud",  "regs", "every", "floor",  "|",      "shown", "median", "p99",   "-floor",
               "CPU",   "RSS",  "|",     "mbpoll", "median", "CPU",   "RSS",    "|",     "CPU x",
               "RSS x", "|",    "Qt",    "median", "CPU",    "RSS",   "|",      "share", "delay"});
    for (const CaseResult& r : results) {
        const PollCase& c = r.pollCase;
        const double floor = bench::lineFloorMs(c.baud, c.registers);
        const double median = bench::percentile(r.ours.latencyMs, 0.5);
        const bool carries = lineCarries(c);
        // A case with no polls sent fails the share check instead of dividing by zero.
        const bool shareMet = r.ours.sent && double(r.ours.shown) / r.ours.sent >= kShareTarget;
        // A NaN median, from no shown replies, compares false and so reads as MISSED.
        const bool delayMet = median - floor <= kLatencyMarginMs;
        const bool haveTheirs = r.theirs && r.theirs->sent > 0;
        // none lives until the end of this iteration, so the references bound to it below stay
        // valid while the row is built.
        const SideFigures none;
        const SideFigures& theirs = haveTheirs ? *r.theirs : none;
        const bool haveQt = r.qtPeer && r.qtPeer->sent > 0;
        const SideFigures& qt = haveQt ? *r.qtPeer : none;
        const QString dash = QStringLiteral("-");
        table.add({QString::number(c.baud),
                   QString::number(c.registers),
                   QString::number(c.intervalMs),
                   fixed(floor),
                   "|",
                   share(r.ours),
                   fixed(median),
                   fixed(bench::percentile(r.ours.latencyMs, 0.99)),
                   signedFixed(median - floor),
                   fixed(cpuMedian(r.ours), 3),
                   mib(r.ours.peakRssKb),
                   "|",
                   haveTheirs ? share(theirs) : dash,
                   haveTheirs ? fixed(bench::percentile(theirs.latencyMs, 0.5)) : dash,
                   haveTheirs ? fixed(cpuMedian(theirs), 3) : dash,
                   haveTheirs ? mib(theirs.peakRssKb) : dash,
                   "|",
                   haveTheirs ? ratio(cpuMedian(r.ours), cpuMedian(theirs)) : dash,
                   haveTheirs ? ratio(double(r.ours.peakRssKb), double(theirs.peakRssKb)) : dash,
                   "|",
                   haveQt ? share(qt) : dash,
                   haveQt ? fixed(bench::percentile(qt.latencyMs, 0.5)) : dash,
                   haveQt ? fixed(cpuMedian(qt), 3) : dash,
                   haveQt ? mib(qt.peakRssKb) : dash,
                   "|",
                   carries ? (shareMet ? "met" : "MISSED") : "n/a",
                   carries ? (delayMet ? "met" : "MISSED") : "n/a"});
    }
    table.print();
    out(QStringLiteral(
        "share: at least 99.9% of polls shown; delay: median request-to-display within 1 ms of the "
        "floor; n/a: the line cannot carry the case (floor >= interval)"));
}

// Runs one side of a case on a fresh simulator, so nothing left over from another side can
// reach it: a module at address 1 with 24 sensors, so every register count reads real values.
SideFigures onFreshSimulator(int baud, const std::function<SideFigures(const QString& device)>& side) {
    // Each side gets its own simulator, which is destroyed when this function returns.
    SimulatorProcess simulator;
    // A benchmark stopped half-way must not leave simulators behind.
    simulator.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (!simulator.start({"--baud", QString::number(baud), "--address", "1", "--sensors", "24"})) {
        SideFigures failed;
        failed.error = QStringLiteral("the simulator %1 did not start").arg(SimulatorProcess::program());
        return failed;
    }
    SideFigures figures = side(simulator.device);
    // Deletes the objects the side scheduled with deleteLater, such as its window, now, while the
    // simulator still runs. The loop that would otherwise handle them is not running here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return figures;
}

// Start-up to the window's first paint and peak memory, ours against a bare Qt Widgets window
// with the same fonts on the same platform. False when it could not be measured.
bool printStartups(const Options& options) {
    // kRssPolls is passed to runStartups as the number of single queries before our peak memory is
    // taken.
    constexpr int kRssPolls = 5;
    const QString load = bench::loadAverage();
    StartupFigures figures;
    // The start-ups need a simulator for COM4. The lambda returns empty figures that are ignored,
    // and the real results land in figures, which is captured by reference.
    onFreshSimulator(19200, [&](const QString& device) {
        figures = runStartups(options.windowStartProgram, options.startupRuns, kRssPolls, device);
        return SideFigures{};
    });
    out(QString());
    out(QStringLiteral("== start-up and memory floor: %1 start-ups each, alternating; load %2")
            .arg(options.startupRuns)
            .arg(load));
    if (!figures.error.isEmpty()) {
        out(QStringLiteral("start-ups failed: ") + figures.error);
        return false;
    }
    // Percentile 0.0 and 1.0 below give each side's minimum and maximum start-up.
    const double ours = bench::percentile(figures.oursMs, 0.5);
    const double bare = bench::percentile(figures.bareMs, 0.5);
    Table table;
    table.add({"", "median", "min", "max", "peak RSS"});
    table.add({"", "ms", "ms", "ms", "MiB"});
    table.add({"kr7300d-tool window", fixed(ours), fixed(bench::percentile(figures.oursMs, 0.0)),
               fixed(bench::percentile(figures.oursMs, 1.0)), mib(figures.oursPeakRssKb)});
    table.add({"bare Qt window", fixed(bare), fixed(bench::percentile(figures.bareMs, 0.0)),
               fixed(bench::percentile(figures.bareMs, 1.0)), mib(figures.barePeakRssKb)});
    table.print();
    out(QStringLiteral(
            "start-up: process start to the window's first paint (offscreen), each a fresh process of "
            "%1; ours as main.cpp builds it, opening COM4 on a simulator; peak RSS: ours after %2 "
            "single queries of 24 registers, the bare window once shown")
            .arg(options.windowStartProgram)
            .arg(kRssPolls));
    // For example, 40960 KiB for ours against 38912 KiB for the bare window is +2.0 MiB, within
    // the 3 MiB target.
    const double aboveMib = double(figures.oursPeakRssKb - figures.barePeakRssKb) / 1024.0;
    // The start-up target allows 1.3 times the bare median: a bare median of 200 ms allows ours up
    // to 260 ms.
    out(QStringLiteral("targets: start-up <= 1.3x the bare window: %1 (%2); peak RSS <= floor + 3 MiB: %3 "
                       "(%4 MiB above)")
            .arg(ours <= 1.3 * bare ? "met" : "MISSED", ratio(ours, bare), aboveMib <= 3.0 ? "met" : "MISSED",
                 QString::asprintf("%+.1f", aboveMib)));
    return true;
}

// QCommandLineParser::process exits by itself on --help or on an unknown option. Every other
// problem prints to stderr and returns nullopt.
std::optional<Options> parseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Cyclic polling of the real window against kr7300d-sim at an emulated line speed, "
                       "beside Debian's mbpoll on the same simulator."));
    parser.addHelpOption();
    const QCommandLineOption polls("polls", "Polls per case (default 100; 10000 with --long).", "n");
    const QCommandLineOption budget(
        "budget",
        "At most this many seconds of polling per side and case, so slow intervals "
        "run fewer polls (default 20; not with --long).",
        "s", "20");
    const QCommandLineOption baud("baud", "Line speeds (default 9600,19200,38400).", "list");
    const QCommandLineOption registers("registers", "Register counts (default 1,3,24).", "list");
    const QCommandLineOption interval("interval", "Intervals in ms (default 50,100,1000).", "list");
    const QCommandLineOption longRun("long",
                                     "The memory-flatness run: 10000 polls, resident memory every 1000 "
                                     "(default case 19200 baud, 24 registers, 50 ms).");
    const QCommandLineOption noMbpoll("no-mbpoll", "Do not run mbpoll.");
    const QCommandLineOption breakdown(
        "breakdown", "Also poll through the serial link alone, without the window, to tell the "
                     "link's share of the time from the window's.");
    const QCommandLineOption simulator("sim", "The simulator (default: the one built beside this program).",
                                       "path", QStringLiteral(KR7300_SIM_PATH));
    const QCommandLineOption mbpoll("mbpoll", "mbpoll to run (default: from PATH).", "path");
    const QCommandLineOption noQtPeer("no-qt-peer", "Do not run the Qt SerialBus peer.");
    const QCommandLineOption startupRuns(
        "startup", "Start-ups of our window and of a bare Qt window to time (default 20; 0: none).", "n",
        "20");
    const QCommandLineOption quick("quick",
                                   "A check that the benchmark runs: 5 polls of one case, no peers, no "
                                   "start-ups (the CTest test).");
    parser.addOptions({polls, budget, baud, registers, interval, longRun, noMbpoll, breakdown, simulator,
                       mbpoll, noQtPeer, startupRuns, quick});
    parser.process(arguments);

    Options options;
    options.longRun = parser.isSet(longRun);
    // The long-run preset comes before the lists, so explicit --baud, --registers and --interval
    // still override it.
    if (options.longRun) {
        options.bauds = {19200};
        options.registers = {24};
        options.intervals = {50};
        options.polls = kLongPolls;
    }
    // An option that is not set keeps its default. A bad list names the option on stderr and
    // returns false.
    const auto listOption = [&](const QCommandLineOption& option, std::vector<int>& into) {
        if (!parser.isSet(option))
            return true;
        const auto values = intList(parser.value(option));
        if (!values) {
            std::fprintf(stderr, "bench-poll: bad list for --%s\n", qPrintable(option.names().first()));
            return false;
        }
        into = *values;
        return true;
    };
    if (!listOption(baud, options.bauds) || !listOption(registers, options.registers) ||
        !listOption(interval, options.intervals))
        return std::nullopt;
    // Counts of zero or less are already refused by intList, so only the upper bound is checked
    // here.
    for (const int count : options.registers)
        if (count > 24) {
            std::fprintf(stderr, "bench-poll: the window reads 1 to 24 registers\n");
            return std::nullopt;
        }
    for (const int ms : options.intervals)
        if (ms < 50 || ms > 60000) {
            std::fprintf(stderr, "bench-poll: the window polls every 50 to 60000 ms\n");
            return std::nullopt;
        }
    bool ok = true;
    // --polls replaces the default, or the long-run count of 10000.
    if (parser.isSet(polls))
        options.polls = parser.value(polls).toInt(&ok);
    if (!ok || options.polls < 2) {
        std::fprintf(stderr, "bench-poll: --polls needs a whole number of at least 2\n");
        return std::nullopt;
    }
    // The budget option has a default of "20", so parser.value always has a value to parse.
    options.budgetSeconds = parser.value(budget).toInt(&ok);
    if (!ok || options.budgetSeconds < 1) {
        std::fprintf(stderr, "bench-poll: --budget needs a whole number of seconds\n");
        return std::nullopt;
    }
    options.mbpoll = !parser.isSet(noMbpoll);
    options.qtPeer = !parser.isSet(noQtPeer);
    options.startupRuns = parser.value(startupRuns).toInt(&ok);
    if (!ok || options.startupRuns < 0) {
        std::fprintf(stderr, "bench-poll: --startup needs a whole number\n");
        return std::nullopt;
    }
    // --quick is applied last, so it overrides any lists, poll count, peers and start-ups given
    // with it.
    if (parser.isSet(quick)) {
        options.bauds = {38400};
        options.registers = {24};
        options.intervals = {50};
        options.polls = 5;
        options.mbpoll = false;
        options.qtPeer = false;
        options.startupRuns = 0;
    }
#ifdef KR7300_QT_PEER_PATH
    // Without this definition, qtPeerProgram stays empty, and main's executable check leaves the
    // peer out.
    options.qtPeerProgram = QStringLiteral(KR7300_QT_PEER_PATH);
#endif
    options.windowStartProgram = QStringLiteral(KR7300_WINDOW_START_PATH);
    options.breakdown = parser.isSet(breakdown);
    options.simulator = parser.value(simulator);
    // findExecutable returns an empty string when mbpoll is not on PATH, and main then skips
    // mbpoll.
    options.mbpollProgram = parser.isSet(mbpoll) ? parser.value(mbpoll)
                                                 : QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    return options;
}

} // namespace

// Exits with 2 on bad arguments and with 1 when the simulator is missing or any of our cases or
// the start-ups failed; otherwise 0.
int main(int argc, char* argv[]) {
    // Headless and independent of any display: the window is measured, not looked at.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our window runs in this process, as main.cpp runs it; the peers run in processes of their own.
    tuneHeapForPolling();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench-poll"));
    const std::optional<Options> parsed = parseArguments(QCoreApplication::arguments());
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    if (!QFileInfo(options.simulator).isExecutable()) {
        std::fprintf(stderr, "bench-poll: no simulator at %s (build kr7300d-sim)\n",
                     qPrintable(options.simulator));
        return 1;
    }
    // Exported into the environment, which every child started from here inherits.
    qputenv("KR7300_SIM", QFile::encodeName(options.simulator));
    const bool withMbpoll = options.mbpoll && !options.mbpollProgram.isEmpty();
    const bool withQtPeer = options.qtPeer && QFileInfo(options.qtPeerProgram).isExecutable();

    out(QStringLiteral(
            "bench-poll %1; %2 cores; Qt %3; simulator %4; mbpoll %5; Qt SerialBus peer %6; load %7")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
            .arg(QThread::idealThreadCount())
            .arg(QString::fromLatin1(qVersion()), options.simulator,
                 withMbpoll ? options.mbpollProgram : QStringLiteral("not run"),
                 withQtPeer
                     ? options.qtPeerProgram
                     : QString::fromLatin1(options.qtPeer ? "not built (Qt SerialBus missing)" : "not run"),
                 bench::loadAverage()));
    out(QStringLiteral(
        "request-to-display: from the request handed to the port to the reply decoded into the "
        "value boxes (ours) or printed on mbpoll's terminal; handling: from the port's receive "
        "event to the reply on screen; painted: request to the next repaint of the first box; "
        "CPU mean: user + system time of the polling alone divided by the polls, start-up excluded on both "
        "sides; CPU med: the median of each poll's CPU time, request to request (main thread), which one "
        "slowed-down poll does not move; "
        "peak RSS: VmHWM."));
    out(QStringLiteral(
            "our resident memory before the first window: %1 MiB (Qt, the offscreen platform, this "
            "harness)")
            .arg(mib(bench::currentRssKbSelf())));

    std::vector<CaseResult> results;
    int failures = 0;
    // Cases run baud by baud, then register count, then interval. In each case our window, the
    // link alone, mbpoll and the Qt peer run in turn, each on a fresh simulator.
    for (const int baud : options.bauds) {
        for (const int registers : options.registers) {
            for (const int interval : options.intervals) {
                PollCase pollCase{baud, registers, interval, options.polls};
                // The budget caps each case at about budgetSeconds of polling, but never below 10
                // polls. With the 20 s default, 1000 ms gives 20 polls, 50 ms keeps 100, and with
                // a 1 s budget a 5000 ms interval still gets 10.
                if (!options.longRun)
                    pollCase.polls =
                        std::min(options.polls, std::max(10, options.budgetSeconds * 1000 / interval));
                const QString load = bench::loadAverage();
                CaseResult result{pollCase, {}, std::nullopt, std::nullopt, std::nullopt};
                result.ours = onFreshSimulator(baud, [&](const QString& device) {
                    return runTool(pollCase, device, options.longRun ? kLongRssEvery : 0);
                });
                if (options.breakdown)
                    result.linkAlone = onFreshSimulator(
                        baud, [&](const QString& device) { return runLinkAlone(pollCase, device); });
                if (withMbpoll)
                    result.theirs = onFreshSimulator(baud, [&](const QString& device) {
                        return runMbpoll(options.mbpollProgram, pollCase, device);
                    });
                if (withQtPeer)
                    result.qtPeer = onFreshSimulator(baud, [&](const QString& device) {
                        return runQtPeer(options.qtPeerProgram, pollCase, device);
                    });
                // Only our side's errors count toward the exit code. Peer errors are printed but
                // do not fail the run.
                failures += result.ours.error.isEmpty() ? 0 : 1;
                // The line carries the case, yet no reply reached the boxes: the benchmark, or
                // the window, is broken.
                if (result.ours.error.isEmpty() && lineCarries(pollCase) && result.ours.shown == 0) {
                    result.ours.error =
                        QStringLiteral("no reply of %1 reached the boxes").arg(result.ours.sent);
                    ++failures;
                }
                // Each case is printed as soon as it ends, before the next case starts.
                printCase(result, load);
                results.push_back(std::move(result));
            }
        }
    }
    printSummary(results);
    // The start-ups run only after all polling cases and the summary, and a failed measurement
    // counts as one more failure.
    if (options.startupRuns > 0)
        failures += printStartups(options) ? 0 : 1;
    out(QStringLiteral("load at the end: ") + bench::loadAverage());
    return failures == 0 ? 0 : 1;
}
