// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` whole, or leaves what was there untouched and gives
// the reason: never a truncated or half-written file. In a folder that takes no new file, an
// existing writable file is rewritten in place instead, as a plain write would.
Outcome<void> writeWholeFile(const QString& path, const QByteArray& bytes);

// The whole of a regular file of at most `maxBytes`, or why not ("no such file", "not a regular
// file", "larger than N bytes", the system's reason): a pipe or a device is never opened, as it
// might block the open or never end.
Outcome<QByteArray> readWholeFile(const QString& path, qint64 maxBytes);
