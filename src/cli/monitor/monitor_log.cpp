// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/monitor_log.h"

#include <QtGlobal>
#include <cstdio>

void monitorLog(LogPriority priority, const QString& message) {
    // Read once per process, so setting or clearing JOURNAL_STREAM after the first message does
    // not change the format.
    static const bool journal = qEnvironmentVariableIsSet("JOURNAL_STREAM");
    const QByteArray text = message.toUtf8();
    if (journal)
        std::fprintf(stderr, "<%d>kr7300d monitor: %s\n", int(priority), text.constData());
    else
        std::fprintf(stderr, "kr7300d monitor: %s\n", text.constData());
    // Flushed after each line so that it is not held back if stderr is buffered.
    std::fflush(stderr);
}
