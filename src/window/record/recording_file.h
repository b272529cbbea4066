// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/poll.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TrendHistory;

// A recording is CSV, a row a poll:
//   time,address,status,detail,T1,T2,...
//   2026-12-16T15:20:01.123,1,ok,,25.00,-2.00,
//   2026-12-16T15:20:01.323,1,other-address,2,,,
// Local time with milliseconds; the module address asked; the status's token; what the status
// carries besides (for other-address the address that answered, decimal), else empty; then a
// column a register read (register r is sensor T<r+1>), °C with two decimals, empty for no
// sensor and in every row that is not ok. Recordings written before the detail column name the
// sensors S<r+1> and spell the statuses the older way; they are read as well.

// The header and the row of a poll, without the line end.
QByteArray recordingHeader(quint16 firstRegister, quint16 count);
QByteArray recordingRow(const Poll& poll);

// What reading an earlier recording found.
struct RecordingRead {
    qint64 rows = 0;    // rows taken
    qint64 skipped = 0; // rows that were no whole row of this file (a cut last row among them)
    QString error;      // set when the file could not be read at all
};

// Reads a recording into `history`: each sensor column becomes a curve of the ok rows' values.
// A row cut off by a tool that was killed, or any other row that does not match the header or
// has no status, is skipped; the rest is shown.
RecordingRead readRecording(const QString& path, TrendHistory& history);
