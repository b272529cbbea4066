// SPDX-License-Identifier: GPL-3.0-or-later
#include "child_run.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// Builds argv from byte arrays this function owns. words is filled completely before any pointer
// into it is taken, so the pointers in argv stay valid up to execv. The program name goes through
// QFile::encodeName and the arguments through toLocal8Bit, and argv ends with the null entry that
// execv needs.
pid_t spawnChild(const QString& program, const QStringList& arguments, const std::function<void()>& inChild) {
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // Only the child takes this branch. The death signal has the kernel send it SIGKILL when the
    // parent goes. inChild then rearranges its descriptors, and if execv returns, the child leaves
    // through _exit with 127, skipping the parent's atexit handlers and stdio buffers.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        inChild();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent gets the child's pid, or -1 when fork failed with errno set.
    return pid;
}

ChildRun runChild(const QString& program, const QStringList& arguments, int timeoutMs,
                  const LineHandler& onLine, int sideFd,
                  const std::function<void(const QByteArray&, Clock::time_point)>& onSideLine,
                  const std::function<void(Clock::time_point)>& onStarted) {
    ChildRun run;
    int master = -1;
    int slave = -1;
    // master stays in this process for reading, and slave becomes the child's terminal on all
    // three standard streams.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        run.error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    const pid_t pid = spawnChild(program, arguments, [&] {
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        // The slave is closed only when it is not one of the three standard descriptors. If
        // openpty had returned 1 for it, closing it here would undo the dup2 onto stdout.
        if (slave > STDERR_FILENO)
            ::close(slave);
    });
    if (pid < 0) {
        run.error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        ::close(slave);
        return run;
    }
    ::close(slave);
    // The parent has already closed its own copy of the slave, so the child's end of the terminal
    // shows up below as a failing read of master.
    if (onStarted)
        onStarted(Clock::now());

    QByteArray pending;
    QByteArray sidePending;
    bool interrupted = false;
    bool killed = false;
    // The deadline is checked once per pass, and the 100 ms poll timeout guarantees a pass at
    // least that often, even while the child prints nothing.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The loop ends only through its breaks: a poll error other than EINTR, or a read of master
    // that fails or returns nothing.
    for (;;) {
        pollfd watch[2] = {{master, POLLIN, 0}, {sideFd, POLLIN, 0}};
        const int ready = ::poll(watch, sideFd >= 0 ? 2 : 1, 100);
        const Clock::time_point now = Clock::now();
        if (ready < 0 && errno != EINTR)
            break;
        // Side data is read a chunk at a time. A line without its newline yet stays in sidePending
        // until a later chunk completes it, and every complete line gets the time of the poll that
        // found it.
        if (ready > 0 && sideFd >= 0 && (watch[1].revents & POLLIN)) {
            char chunk[4096];
            const ssize_t n = ::read(sideFd, chunk, sizeof chunk);
            if (n > 0) {
                sidePending.append(chunk, n);
                for (qsizetype end = sidePending.indexOf('\n'); end >= 0; end = sidePending.indexOf('\n')) {
                    if (onSideLine)
                        onSideLine(sidePending.left(end).trimmed(), now);
                    sidePending.remove(0, end + 1);
                }
            }
        }
        // POLLHUP and POLLERR count too, so the read is attempted and its failure ends the loop
        // once the child has gone.
        if (ready > 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR))) {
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
                // Every line still reaches onLine after the interrupt, but only the first true
                // acts. The peak memory is read from /proc before SIGINT, while the child
                // certainly still exists.
                if (onLine(line, now, pid) && !interrupted) {
                    run.peakRssKb = bench::peakRssKb(QString::number(pid));
                    ::kill(pid, SIGINT);
                    interrupted = true;
                }
            }
        }
        // SIGKILL is sent once. The timeout text set here is kept, because the 127 check below
        // only fills an empty error.
        if (!killed && now > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            run.error = QStringLiteral("%1 did not finish in time").arg(program);
        }
    }
    ::close(master);

    int status = 0;
    rusage usage{};
    // Retrying on EINTR reaps the child and collects its own rusage. For example, a user time of 1
    // s 200000 µs and a system time of 0 s 300000 µs give 1000 + 500 = 1500 ms.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // exitCode stays -1 when a signal ended the child, as after the interrupt or the timeout kill.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // 127 is what the child exits with when execv fails, so a program that itself exits with 127
    // is reported the same way.
    if (run.error.isEmpty() && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        run.error = QStringLiteral("cannot run %1").arg(program);
    return run;
}

} // namespace bench
