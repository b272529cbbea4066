// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The daemon's log on standard error, one line a message. Under systemd (JOURNAL_STREAM set)
// each line starts with its syslog priority, "<3>" for an error, so that the journal files it
// so; on a terminal, plain lines.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };
void monitorLog(LogPriority priority, const QString& message);
