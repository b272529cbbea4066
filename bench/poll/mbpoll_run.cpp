// SPDX-License-Identifier: GPL-3.0-or-later
#include "mbpoll_run.h"

#include "child_run.h"
#include "figures.h"

#include <QByteArray>
#include <functional>

namespace {

using bench::ChildRun;
using bench::Clock;
using bench::runChild;

// Reads mbpoll's output: "-- Polling slave 1... Ctrl-C to stop)" before each request, then one
// "[r]: \tvalue" line per register, or a "Read ... failed" line.
class MbpollOutput {
public:
    // `registers` is how many value lines make up one complete poll, and `polls` is how many
    // finished polls end the run, whether each one succeeded or failed.
    MbpollOutput(int registers, int polls) : registers_(registers), polls_(polls) {}

    // True once the wanted number of polls has finished. `cpuMs` gives mbpoll's CPU time so far.
    bool line(const QByteArray& text, Clock::time_point at, const std::function<double()>& cpuMs,
              SideFigures& figures) {
        if (text.startsWith("-- Polling")) {
            const double cpu = cpuMs();
            // Period and CPU are measured from the previous "-- Polling" line, so they are
            // recorded only from the second request on. For example, lines at 0, 105 and 210 ms
            // give the periods 105 and 105.
            if (figures.sent > 0) {
                figures.periodMs.push_back(bench::milliseconds(at - started_));
                figures.cpuMs.push_back(cpu - lastCpuMs_);
            }
            lastCpuMs_ = cpu;
            ++figures.sent;
            started_ = at;
            // A poll that is still open when the next "-- Polling" line arrives is dropped here
            // without counting as finished.
            values_ = 0;
            correct_ = true;
            inPoll_ = true;
        } else if (inPoll_ && text.startsWith('[')) {
            // Sensor n of the simulator reads 20 + n degrees, in hundredths.
            const qsizetype colon = text.indexOf(':');
            bool number = false;
            // Without a colon, or with text that is not a number, `number` stays false and the
            // line counts as wrong. For example, "[0]: \t2100" trims to "2100", which matches (21
            // + 0) * 100.
            const int value = colon < 0 ? -1 : text.mid(colon + 1).trimmed().toInt(&number);
            if (!number || value != (21 + values_) * 100) {
                correct_ = false;
                figures.messages << QStringLiteral("wrong value: ") + QString::fromLocal8Bit(text);
            }
            // The poll closes on its `registers_`-th value line, and latency is taken at that last
            // line. It counts as shown only if every value matched, but it counts as finished
            // either way.
            if (++values_ == registers_) {
                if (correct_) {
                    ++figures.shown;
                    figures.latencyMs.push_back(bench::milliseconds(at - started_));
                }
                inPoll_ = false;
                ++finished_;
            }
        } else if (inPoll_ && text.contains("failed")) {
            figures.messages << QString::fromLocal8Bit(text);
            inPoll_ = false;
            ++finished_;
        }
        // Returns true once `finished_` reaches `polls_`, and stays true after that.
        return finished_ >= polls_;
    }

private:
    int registers_;
    int polls_;
    int finished_ = 0;
    int values_ = 0;
    bool correct_ = true;
    bool inPoll_ = false;
    double lastCpuMs_ = 0;
    Clock::time_point started_{};
};

} // namespace

SideFigures runMbpoll(const QString& program, const PollCase& pollCase, const QString& device) {
    SideFigures out;
    // These arguments are shared by the single-poll run and the long run. The line speed and the
    // register count come from the case.
    const QStringList common{
        "-m", "rtu", "-b", QString::number(pollCase.baud),      "-P", "none", "-a", "1", "-t", "4", "-0",
        "-r", "0",   "-c", QString::number(pollCase.registers), "-o", "1",    "-q"};

    // A single poll, start to exit: what mbpoll spends on anything but polling.
    SideFigures once;
    // The single-poll parser gets a CPU callback that returns zero. Only its `shown` count is
    // used.
    MbpollOutput onceOutput(pollCase.registers, 1);
    const ChildRun startup = runChild(program, common + QStringList{"-1", device}, 15000,
                                      [&](const QByteArray& text, Clock::time_point at, pid_t) {
                                          onceOutput.line(
                                              text, at, [] { return 0.0; }, once);
                                          // The callback never asks runChild to stop early, so the
                                          // single-poll run is left to end on its own.
                                          return false;
                                      });
    // The long run is not attempted unless the single poll produced exactly one complete, correct
    // reply.
    if (!startup.error.isEmpty() || once.shown != 1) {
        out.error =
            startup.error.isEmpty() ? QStringLiteral("mbpoll read nothing in a single poll") : startup.error;
        return out;
    }

    MbpollOutput output(pollCase.registers, pollCase.polls);
    // Each poll is allowed its interval plus 1100 ms, plus a 15 s margin. For example, 100 polls
    // at 100 ms give 100 * 1200 + 15000 = 135000 ms.
    const int timeoutMs = pollCase.polls * (pollCase.intervalMs + 1100) + 15000;
    const ChildRun run =
        runChild(program, common + QStringList{"-l", QString::number(pollCase.intervalMs), device}, timeoutMs,
                 [&](const QByteArray& text, Clock::time_point at, pid_t pid) {
                     // Returning true once the wanted number of polls has finished ends the child
                     // run.
                     return output.line(
                         text, at, [pid] { return bench::taskCpuMs(pid); }, out);
                 });
    out.error = run.error;
    out.startupCpuMs = startup.cpuMs;
    // The single-poll run's CPU is taken as the start-up cost and removed, and the rest is spread
    // over `sent - 1` periods. For example, 50 ms total, 20 ms start-up and 101 requests give 30 /
    // 100 = 0.3 ms. With one request or none, the whole run's CPU is used.
    out.cpuMsPerPoll = out.sent > 1 ? (run.cpuMs - startup.cpuMs) / double(out.sent - 1) : run.cpuMs;
    out.peakRssKb = run.peakRssKb;
    return out;
}
