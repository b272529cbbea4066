// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"

#include <QString>
#include <QtGlobal>

// comm.set: one line "port,rate" CR LF in the program directory.
struct CommSettings {
    qint16 port = 0; // 0: none saved
    qint32 rate = 0; // 0: none saved
};

QString commSettingsPath(const QString& programDirectory);

// The first two numbers, separated by a comma, blanks or a line break; the rest is ignored.
// A missing or unreadable file, or one that is no regular file (a named pipe, a device), leaves
// both at 0; a number that is not a positive whole decimal fitting its field leaves that field
// (and the ones after it) at 0.
CommSettings readCommSettings(const QString& path);

// Replaces the file whole, or leaves the old one untouched and gives the reason.
Outcome<void> writeCommSettings(const QString& path, qint16 port, qint32 rate);
