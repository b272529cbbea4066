// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>
#include <vector>

// Clocks, resource figures and small statistics shared by both sides of the benchmark.
namespace bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Bytes of one register poll on the wire: the 8-byte request and the 2n+5-byte reply.
constexpr int kRequestBytes = 8;
inline int replyBytes(int registers) {
    return 2 * registers + 5;
}

// The shortest request-to-reply time the line allows: request and reply at 10 bits a character
// (8N1) plus the 3.5-character silence that ends the request.
double lineFloorMs(int baud, int registers);

// Nearest-rank percentile (share 0.5 = median); NaN for no values.
double percentile(std::vector<double> values, double share);
double mean(const std::vector<double>& values);

// A comm.set in `folder` that has start-up open COM4 at 19200 baud; false when it cannot be written.
bool writeCom4Settings(const QString& folder);

// Our own process: CPU time (user + system) in seconds, current resident memory in KiB.
double cpuSecondsSelf();
// CPU time of the calling thread, and of a process's main thread, in ms (NaN when unknown): for
// per-poll figures, whose median is not thrown by the odd poll that a busy host slows down.
double threadCpuMs();
double taskCpuMs(long pid);
// CPU time of our whole process in ms, the threads Qt hands work to included (NaN when unknown).
double selfCpuMs();
long currentRssKbSelf();

// Peak resident memory of a live process in KiB ("self" for ours), 0 when unknown. Read from
// VmHWM, not from rusage: a child's ru_maxrss also counts the memory of the process it was
// forked from, before it called exec.
long peakRssKb(const QString& process = QStringLiteral("self"));
// Resident memory of a live process now, in KiB; 0 when unknown.
long currentRssKb(const QString& process);
// CPU time (user + system) of a whole process, every thread of it, in ms; NaN when unknown.
double processCpuMs(long pid);

// "/proc/loadavg"'s first three figures.
QString loadAverage();

} // namespace bench
