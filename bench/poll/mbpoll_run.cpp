#include "mbpoll_run.h"

#include "figures.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::Clock;

struct ChildRun {
    QString error;
    double cpuMs = 0;
    long peakRssKb = 0; // when it was interrupted
};

// Runs `program` with its output on a pseudo-terminal (so it is line-buffered, as on a screen).
// `onLine` gets each output line with the time it arrived and returns true once the child
// should be interrupted (SIGINT, mbpoll's own way to stop polling); its peak memory is read
// just before.
ChildRun runChild(const QString& program, const QStringList& arguments, int timeoutMs,
                  const std::function<bool(const QByteArray&, Clock::time_point, pid_t)>& onLine) {
    ChildRun run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        run.error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        run.error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        ::close(slave);
        return run;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        if (slave > STDERR_FILENO)
            ::close(slave);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);

    QByteArray pending;
    bool interrupted = false;
    bool killed = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd watch{master, POLLIN, 0};
        const int ready = ::poll(&watch, 1, 100);
        const Clock::time_point now = Clock::now();
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char chunk[4096];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // EIO: the child has closed the terminal, it has ended
            pending.append(chunk, n);
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (onLine(line, now, pid) && !interrupted) {
                    run.peakRssKb = bench::peakRssKb(QString::number(pid));
                    ::kill(pid, SIGINT);
                    interrupted = true;
                }
            }
        }
        if (!killed && now > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            run.error = QStringLiteral("%1 did not finish in time").arg(program);
        }
    }
    ::close(master);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (run.error.isEmpty() && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        run.error = QStringLiteral("cannot run %1").arg(program);
    return run;
}

// Reads mbpoll's output: "-- Polling slave 1... Ctrl-C to stop)" before each request, then one
// "[r]: \tvalue" line per register, or a "Read ... failed" line.
class MbpollOutput {
public:
    MbpollOutput(int registers, int polls) : registers_(registers), polls_(polls) {}

    // True once the wanted number of polls has finished. `cpuMs` gives mbpoll's CPU time so far.
    bool line(const QByteArray& text, Clock::time_point at, const std::function<double()>& cpuMs,
              SideFigures& figures) {
        if (text.startsWith("-- Polling")) {
            const double cpu = cpuMs();
            if (figures.sent > 0) {
                figures.periodMs.push_back(bench::milliseconds(at - started_));
                figures.cpuMs.push_back(cpu - lastCpuMs_);
            }
            lastCpuMs_ = cpu;
            ++figures.sent;
            started_ = at;
            values_ = 0;
            correct_ = true;
            inPoll_ = true;
        } else if (inPoll_ && text.startsWith('[')) {
            // Sensor n of the simulator reads 20 + n degrees, in hundredths.
            const qsizetype colon = text.indexOf(':');
            bool number = false;
            const int value = colon < 0 ? -1 : text.mid(colon + 1).trimmed().toInt(&number);
            if (!number || value != (21 + values_) * 100) {
                correct_ = false;
                figures.messages << QStringLiteral("wrong value: ") + QString::fromLocal8Bit(text);
            }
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
    const QStringList common{
        "-m", "rtu", "-b", QString::number(pollCase.baud),      "-P", "none", "-a", "1", "-t", "4", "-0",
        "-r", "0",   "-c", QString::number(pollCase.registers), "-o", "1",    "-q"};

    // A single poll, start to exit: what mbpoll spends on anything but polling.
    SideFigures once;
    MbpollOutput onceOutput(pollCase.registers, 1);
    const ChildRun startup = runChild(program, common + QStringList{"-1", device}, 15000,
                                      [&](const QByteArray& text, Clock::time_point at, pid_t) {
                                          onceOutput.line(
                                              text, at, [] { return 0.0; }, once);
                                          return false;
                                      });
    if (!startup.error.isEmpty() || once.shown != 1) {
        out.error =
            startup.error.isEmpty() ? QStringLiteral("mbpoll read nothing in a single poll") : startup.error;
        return out;
    }

    MbpollOutput output(pollCase.registers, pollCase.polls);
    const int timeoutMs = pollCase.polls * (pollCase.intervalMs + 1100) + 15000;
    const ChildRun run =
        runChild(program, common + QStringList{"-l", QString::number(pollCase.intervalMs), device}, timeoutMs,
                 [&](const QByteArray& text, Clock::time_point at, pid_t pid) {
                     return output.line(
                         text, at, [pid] { return bench::taskCpuMs(pid); }, out);
                 });
    out.error = run.error;
    out.startupCpuMs = startup.cpuMs;
    out.cpuMsPerPoll = out.sent > 1 ? (run.cpuMs - startup.cpuMs) / double(out.sent - 1) : run.cpuMs;
    out.peakRssKb = run.peakRssKb;
    return out;
}
