// SPDX-License-Identifier: GPL-3.0-or-later
#include "figures.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// For example, at 19200 baud with 1 register the reply is 7 bytes: 8 + 3.5 + 7 = 18.5 characters,
// which is 185 bits, and 185 / 19200 s = 9.64 ms.
double lineFloorMs(int baud, int registers) {
    const double characters = kRequestBytes + 3.5 + replyBytes(registers);
    return characters * 10.0 / baud * 1000.0;
}

// Takes its own copy of values to sort. The rank is ceil(share × n) clamped to 1..n: with n = 100,
// share 0.99 picks rank 99, index 98; with n = 5, share 0.5 picks rank 3, the middle value; share
// 0 gives the minimum and share 1 the maximum.
double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Returns NaN for an empty vector rather than dividing by zero.
double mean(const std::vector<double>& values) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// Seconds of user plus system time from getrusage; its return value is not checked, so a failure
// reads as zero from the zeroed struct.
double cpuSecondsSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts only the calling thread, whereas selfCpuMs below counts every thread of the process.
double threadCpuMs() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double selfCpuMs() {
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Reads only the first space-separated field. A missing file, as after the task has ended, or a
// field that does not parse gives NaN.
double taskCpuMs(long pid) {
    // The first field is the time the task has run, in ns.
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double ns = schedstat.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? ns / 1e6 : std::numeric_limits<double>::quiet_NaN();
}

namespace {
// A "Name:   1234 kB" figure of /proc/PROCESS/status in KiB; 0 when unknown.
long statusKb(const QString& process, const QByteArray& name) {
    // Matches "name:" at the start of a line, skips the name and colon, and keeps the first word.
    // For example, "VmHWM:   1234 kB" gives "1234 kB", then 1234. A file that cannot be opened,
    // such as that of a process that has ended, gives 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}
} // namespace

long peakRssKb(const QString& process) {
    return statusKb(process, "VmHWM");
}

long currentRssKb(const QString& process) {
    return statusKb(process, "VmRSS");
}

// Fields are split after the last ')', skipping it and the space that follows, so index 0 is field
// 3 and utime and stime, fields 14 and 15, are indexes 11 and 12. For example, 250 ticks at 100
// ticks a second give 2500 ms.
double processCpuMs(long pid) {
    // utime and stime, fields 14 and 15, in clock ticks; the name in parentheses may hold blanks.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::numeric_limits<double>::quiet_NaN();
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The second field of statm is resident pages. With 4096-byte pages each counts 4 KiB, so 1000
// pages give 4000 KiB.
long currentRssKbSelf() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Any read or format failure yields "?".
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 3)
        return QStringLiteral("?");
    return QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
}

// Creates or truncates the file, and succeeds only when all 9 bytes of the text were written.
bool writeCom4Settings(const QString& folder) {
    QFile settings(QDir(folder).filePath(QStringLiteral("comm.set")));
    return settings.open(QIODevice::WriteOnly) && settings.write("4,19200\r\n") == 9;
}

} // namespace bench
