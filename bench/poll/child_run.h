// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "figures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace bench {

struct ChildRun {
    QString error;
    double cpuMs = 0;
    long peakRssKb = 0; // when it was interrupted, or when `onLine` asked for it
    int exitCode = -1;
};

// Line callbacks get each line (trimmed) with the time it arrived.
using LineHandler = std::function<bool(const QByteArray& line, Clock::time_point at, pid_t pid)>;

// Runs `program` with its output on a pseudo-terminal (so it is line-buffered, as on a screen).
// `onLine` gets each output line and returns true once the child should be interrupted; its
// peak memory is read just before. `sideFd`, when given, is watched in the same loop and its
// lines go to `onSideLine` (a simulator's log, timed on the same clock). `onStarted` runs right
// after the fork.
// Forks and runs `program`; in the child, `inChild` first sets up its standard streams. The
// child dies with this process. -1 when the fork fails.
pid_t spawnChild(const QString& program, const QStringList& arguments, const std::function<void()>& inChild);

ChildRun runChild(const QString& program, const QStringList& arguments, int timeoutMs,
                  const LineHandler& onLine, int sideFd = -1,
                  const std::function<void(const QByteArray&, Clock::time_point)>& onSideLine = {},
                  const std::function<void(Clock::time_point)>& onStarted = {});

} // namespace bench
