// SPDX-License-Identifier: GPL-3.0-or-later
// bench-cli: kr7300d beside Debian's mbpoll on the module simulator, in one run. Prints figures;
// judges nothing.
//
//   read: 24 registers at 38400 baud every 100 ms. Request-to-output runs from the simulator's
//         log line of the request (the request has reached the module) to the program's output
//         line with the last value, both read here on one clock; the line floor is the request,
//         3.5 quiet characters and the reply at 10 bits a character. CPU per poll is the
//         program's between its first poll's output and its last's, over the polls between:
//         start-up and exit, which a busy host makes vary by more than a poll, left out. Peak
//         memory is VmHWM at the last poll. Start to first value runs from the fork to the first
//         value line, over several fresh processes.
//   scan: addresses 1..247 at 9600 baud with nobody answering, wall time of the whole scan, and
//         mbpoll asking the same addresses once each with the same timeout.
//   --transport pty,tcp,mbap: the read case on the simulator's pseudo-terminal, behind its
//         transparent device server (RTU over TCP, kr7300d only: mbpoll has none) and behind its
//         Modbus TCP gateway, on loopback; --baud the line's rate (default 38400).

#include "child_run.h"
#include "figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::Clock;

// The simulator as a child: its device from its first output line, its log on a pipe.
struct Simulator {
    pid_t pid = -1;
    QString device;
    int logFd = -1;

    bool start(const QString& program, const QStringList& arguments) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return false;
        pid = bench::spawnChild(program, arguments, [&] {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close(out[0]);
            ::close(err[0]);
        });
        ::close(out[1]);
        ::close(err[1]);
        logFd = err[0];
        QByteArray line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line.append(c);
        ::close(out[0]);
        device = QString::fromLocal8Bit(line);
        return device.startsWith(u'/') || device.contains(QStringLiteral("://"));
    }

    ~Simulator() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (logFd >= 0)
            ::close(logFd);
    }
};

struct Side {
    QString name;
    std::vector<double> latencyMs;
    double cpuMsPerPoll = 0;
    long peakRssKb = 0;
    std::vector<double> firstValueMs;
    int polls = 0;
    int faults = 0;
    double scanMs = 0;
    QString error;
};

QString number(double value, int decimals = 2) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

void out(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

int kBaud = 38400; // --baud
constexpr int kRegisters = 24;
constexpr int kEveryMs = 100;

bool isRequestLog(const QByteArray& line) {
    return line.contains("] rx 01 03") || line.contains("] rx 01 04");
}

// A program polling the simulator, as this benchmark drives it.
struct Poller {
    QString name;
    std::function<QStringList(const QString& device)> once;                  // a single poll
    std::function<QStringList(const QString& device, int polls)> repeatedly; // every kEveryMs
    std::function<bool(const QByteArray& line)> lastValue; // the line that ends a poll's values
    std::function<bool(const QByteArray& line)> failed;    // a poll that failed
};

// kr7300d read, CSV: one record line per poll.
Poller kr7300d(const QString& program) {
    const QStringList common{
        program,    "read", "--baud", QString::number(kBaud), "--count", QString::number(kRegisters),
        "--format", "csv"};
    return {QStringLiteral("kr7300d"),
            [=](const QString& device) {
                return common + QStringList{"--port", device, "--polls", "1"};
            },
            [=](const QString& device, int polls) {
                return common + QStringList{"--port",  device,
                                            "--polls", QString::number(polls),
                                            "--every", QString::number(kEveryMs)};
            },
            [](const QByteArray& line) { return line.contains(",ok,"); },
            [](const QByteArray& line) {
                // A record with a fault; not the header, nor the counts at the end.
                return line.count(',') > 2 && !line.startsWith("time,") && !line.contains(",ok,");
            }};
}

// mbpoll: "[r]: value" lines; the last register's line ends a poll. On a gateway: Modbus TCP.
Poller mbpoll(const QString& program, bool gateway) {
    const QStringList line = gateway ? QStringList{"-m", "tcp"}
                                     : QStringList{"-m", "rtu", "-b", QString::number(kBaud), "-P", "none"};
    const QStringList common =
        QStringList{program} + line +
        QStringList{"-a", "1", "-t", "4", "-0", "-r", "0", "-c", QString::number(kRegisters),
                    "-o", "1", "-q"};
    const QByteArray last = "[" + QByteArray::number(kRegisters - 1) + "]:";
    // "mbap://127.0.0.1:PORT" -> -p PORT 127.0.0.1
    const auto where = [](const QString& device) {
        if (!device.contains(QStringLiteral("://")))
            return QStringList{device};
        return QStringList{"-p", device.section(u':', -1),
                           device.section(QStringLiteral("://"), 1).section(u':', 0, 0)};
    };
    return {QStringLiteral("mbpoll"),
            [=](const QString& device) { return common + QStringList{"-1"} + where(device); },
            [=](const QString& device, int) {
                return common + QStringList{"-l", QString::number(kEveryMs)} + where(device);
            },
            [=](const QByteArray& line) { return line.startsWith(last); },
            [](const QByteArray& line) { return line.contains("failed"); }};
}

// Time to the first value over fresh processes, then request-to-output, CPU and memory over a run.
Side runSide(const Poller& poller, const QString& sim, const QStringList& server, int polls, int startups) {
    Side side;
    side.name = poller.name;
    const auto run = [](const QStringList& command, int timeoutMs, const bench::LineHandler& onLine,
                        int sideFd = -1,
                        const std::function<void(const QByteArray&, Clock::time_point)>& onSideLine = {},
                        const std::function<void(Clock::time_point)>& onStarted = {}) {
        return bench::runChild(command.first(), command.mid(1), timeoutMs, onLine, sideFd, onSideLine,
                               onStarted);
    };
    double startupCpu = 0;
    for (int i = 0; i < std::max(1, startups); ++i) {
        Simulator simulator;
        if (!simulator.start(sim,
                             server + QStringList{"--baud", QString::number(kBaud), "--sensors", "24"})) {
            side.error = QStringLiteral("simulator did not start");
            return side;
        }
        Clock::time_point started{};
        bool seen = false;
        const bench::ChildRun once = run(
            poller.once(simulator.device), 15000,
            [&](const QByteArray& line, Clock::time_point at, pid_t) {
                if (!seen && poller.lastValue(line)) {
                    seen = true;
                    side.firstValueMs.push_back(bench::milliseconds(at - started));
                }
                return false;
            },
            -1, {}, [&](Clock::time_point at) { started = at; });
        startupCpu += once.cpuMs;
        if (!seen) {
            side.error = QStringLiteral("a single poll printed no values (%1)").arg(once.error);
            return side;
        }
    }
    startupCpu /= std::max(1, startups);

    Simulator simulator;
    if (!simulator.start(
            sim, server + QStringList{"--baud", QString::number(kBaud), "--sensors", "24", "--verbose"})) {
        side.error = QStringLiteral("simulator did not start");
        return side;
    }
    Clock::time_point requested{};
    bool pending = false;
    double cpuAtFirst = NAN;
    double cpuAtLast = NAN;
    const bench::ChildRun loop = run(
        poller.repeatedly(simulator.device, polls), polls * (kEveryMs + 1000) + 15000,
        [&](const QByteArray& line, Clock::time_point at, pid_t pid) {
            if (poller.lastValue(line)) {
                ++side.polls;
                if (pending)
                    side.latencyMs.push_back(bench::milliseconds(at - requested));
                pending = false;
            } else if (poller.failed(line)) {
                ++side.polls;
                ++side.faults;
                pending = false;
            } else {
                return false;
            }
            (side.polls == 1 ? cpuAtFirst : cpuAtLast) = bench::taskCpuMs(pid);
            return side.polls >= polls;
        },
        simulator.logFd,
        [&](const QByteArray& line, Clock::time_point at) {
            if (isRequestLog(line)) {
                requested = at;
                pending = true;
            }
        });
    side.error = loop.error;
    side.peakRssKb = loop.peakRssKb;
    side.cpuMsPerPoll = side.polls > 1 && !std::isnan(cpuAtFirst) && !std::isnan(cpuAtLast)
                            ? (cpuAtLast - cpuAtFirst) / double(side.polls - 1)
                            : (loop.cpuMs - startupCpu) / double(std::max(1, polls - 1));
    return side;
}

// A whole scan of 1..247 at 9600 baud with nobody there (the simulator sits at 249).
double timeScan(const QString& program, const QStringList& arguments, const QString& sim, QString* error,
                QString* said) {
    Simulator simulator;
    if (!simulator.start(sim, {"--baud", "9600", "--address", "249"})) {
        *error = QStringLiteral("simulator did not start");
        return NAN;
    }
    Clock::time_point started{};
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("DEVICE"), simulator.device);
    const bench::ChildRun run = bench::runChild(
        program, args, 120000,
        [&](const QByteArray& line, Clock::time_point, pid_t) {
            if (said && !line.isEmpty())
                *said += QString::fromLocal8Bit(line) + u'\n';
            return false;
        },
        -1, {}, [&](Clock::time_point at) { started = at; });
    *error = run.error;
    return bench::milliseconds(Clock::now() - started);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("kr7300d beside mbpoll on the module simulator."));
    parser.addHelpOption();
    const QCommandLineOption pollsOption("polls", "Polls of the read case (default 200).", "n", "200");
    const QCommandLineOption startupsOption(
        "startups", "Fresh processes timed to the first value (default 10).", "n", "10");
    const QCommandLineOption noMbpoll("no-mbpoll", "Leave mbpoll out.");
    const QCommandLineOption noScan("no-scan", "Leave the scan case out.");
    const QCommandLineOption quick("quick", "Five polls, one start-up, no scan: that it still runs.");
    const QCommandLineOption baudOption("baud", "The line's rate (default 38400).", "rate", "38400");
    const QCommandLineOption transportOption(
        "transport",
        "Where the read case reaches the simulator: pty, tcp, mbap, comma-separated (default pty).", "list",
        "pty");
    parser.addOptions({pollsOption, startupsOption, noMbpoll, noScan, quick, baudOption, transportOption});
    parser.process(app);

    const QString ours = QStringLiteral(KR7300D_PATH);
    const QString sim = QStringLiteral(KR7300_SIM_PATH);
    const QString mbpollPath = parser.isSet(noMbpoll) ? QString() : QStandardPaths::findExecutable("mbpoll");
    const bool isQuick = parser.isSet(quick);
    const int polls = isQuick ? 5 : std::max(2, parser.value(pollsOption).toInt());
    const int startups = isQuick ? 1 : std::max(1, parser.value(startupsOption).toInt());
    std::signal(SIGPIPE, SIG_IGN);
    kBaud = std::max(300, parser.value(baudOption).toInt());
    const QStringList transports = parser.value(transportOption).split(u',', Qt::SkipEmptyParts);

    out(QStringLiteral("bench-cli: read %1 registers at %2 baud every %3 ms, %4 polls; load %5")
            .arg(kRegisters)
            .arg(kBaud)
            .arg(kEveryMs)
            .arg(polls)
            .arg(bench::loadAverage()));
    const double floor = bench::lineFloorMs(kBaud, kRegisters);
    std::vector<Side> sides;
    for (const QString& transport : transports) {
        const QStringList server = transport == u"pty" ? QStringList{} : QStringList{"--" + transport, "0"};
        sides.push_back(runSide(kr7300d(ours), sim, server, polls, startups));
        sides.back().name = QStringLiteral("kr7300d ") + transport;
        if (!mbpollPath.isEmpty() && transport != u"tcp") {
            sides.push_back(runSide(mbpoll(mbpollPath, transport == u"mbap"), sim, server, polls, startups));
            sides.back().name = QStringLiteral("mbpoll ") + transport;
        }
    }
    if (mbpollPath.isEmpty() && !parser.isSet(noMbpoll))
        out(QStringLiteral("mbpoll not found: scripts/setup installs it"));

    out(QStringLiteral("line floor %1 ms").arg(number(floor)));
    out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg("program", -13)
            .arg("polls", 6)
            .arg("faults", 7)
            .arg("median ms", 10)
            .arg("- floor", 8)
            .arg("CPU/poll ms", 12)
            .arg("peak RSS MiB", 13) +
        QStringLiteral("  first value ms (median, less floor)"));
    int status = 0;
    for (const Side& side : sides) {
        if (!side.error.isEmpty()) {
            out(side.name + QStringLiteral(": ") + side.error);
            status = 1;
        }
        const double median = bench::percentile(side.latencyMs, 0.5);
        const double first = bench::percentile(side.firstValueMs, 0.5);
        out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8 (%9)")
                .arg(side.name, -13)
                .arg(side.polls, 6)
                .arg(side.faults, 7)
                .arg(number(median), 10)
                .arg(number(median - floor), 8)
                .arg(number(side.cpuMsPerPoll, 3), 12)
                .arg(number(double(side.peakRssKb) / 1024.0, 1), 13)
                .arg(number(first))
                .arg(number(first - floor)));
    }
    for (size_t i = 0; i + 1 < sides.size(); ++i) {
        if (!sides[i].name.startsWith(u"kr7300d") || !sides[i + 1].name.startsWith(u"mbpoll"))
            continue;
        const double ourMedian = bench::percentile(sides[i].latencyMs, 0.5);
        const double theirMedian = bench::percentile(sides[i + 1].latencyMs, 0.5);
        out(QStringLiteral("%1 - mbpoll: median %2 ms; CPU per poll %3 times mbpoll's")
                .arg(sides[i].name)
                .arg(number(ourMedian - theirMedian))
                .arg(number(sides[i].cpuMsPerPoll / sides[i + 1].cpuMsPerPoll)));
    }

    if (!isQuick && !parser.isSet(noScan)) {
        QString error;
        QString said;
        const double ourScan =
            timeScan(ours, {"scan", "--port", "DEVICE", "--baud", "9600", "--from", "1", "--to", "247"}, sim,
                     &error, &said);
        // kr7300d names the timeout it used: mbpoll gets the same.
        const QRegularExpressionMatch timeout = QRegularExpression("timeout (\\d+) ms").match(said);
        out(QStringLiteral("scan 1..247 at 9600 baud, nobody answering: kr7300d %1 ms%2")
                .arg(number(ourScan, 0))
                .arg(timeout.hasMatch() ? QStringLiteral(" (timeout %1 ms)").arg(timeout.captured(1))
                                        : QString()));
        if (!error.isEmpty())
            out(QStringLiteral("kr7300d scan: ") + error);
        if (!mbpollPath.isEmpty() && timeout.hasMatch()) {
            const QString seconds = QString::number(timeout.captured(1).toDouble() / 1000.0, 'f', 3);
            const double theirScan = timeScan(
                mbpollPath, {"-m", "rtu", "-b", "9600", "-P", "none", "-a",    "1:247", "-t", "4",
                             "-0", "-r",  "0",  "-c",   "1",  "-o",   seconds, "-1",    "-q", "DEVICE"},
                sim, &error, nullptr);
            out(QStringLiteral("                                         mbpoll  %1 ms (-o %2)")
                    .arg(number(theirScan, 0))
                    .arg(seconds));
        }
    }
    return status;
}
