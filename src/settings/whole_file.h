// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` whole, or leaves what was there untouched and gives
// the reason: never a truncated or half-written file. In a folder that takes no new file, an
// existing writable file is rewritten in place instead, as a plain write would.
Outcome<void> writeWholeFile(const QString& path, const QByteArray& bytes);
