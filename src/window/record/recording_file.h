// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/poll.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>

class ModuleHistories;

// A recording is CSV, a row a poll:
//   time,address,status,detail,T1,T2,...
//   2026-12-16T15:20:01.123,1,ok,,25.00,-2.00,
//   2026-12-16T15:20:01.323,1,other-address,2,,,
// Local time with milliseconds; the module address asked; the status's token; what the status
// carries besides (for other-address the address that answered, decimal), else empty; then a
// column a register read (register r is sensor T<r+1>), °C with two decimals, empty for no
// sensor and in every row that is not ok. Recordings written before the detail column name the
// sensors S<r+1> and spell the statuses the older way; they are read as well, and so is
// kr7300d's CSV (its times with their offset from UTC, rows of several modules in turn).
// Where the port was lost, closed or changed, a row of the module polled last says so
// ("port-lost", "not-open") with no values, as a failed poll's would; every curve breaks there.

// The largest file the recorder may be told to fill before it starts the next one; the reader
// takes that and one line more (the row that crossed it).
inline constexpr qint64 kLargestRecordingBytes = qint64(4096) * 1024 * 1024;
// The longest line the reader takes; a row of 24 sensors is about 200 bytes.
inline constexpr qsizetype kLongestRecordingLine = 64 * 1024;

// The header and the row of a poll, without the line end.
QByteArray recordingHeader(quint16 firstRegister, quint16 count);
QByteArray recordingRow(const Poll& poll);

// What reading an earlier recording found.
struct RecordingRead {
    qint64 rows = 0;    // rows taken
    qint64 skipped = 0; // rows that were no whole row of this file (a cut last row among them)
    QString error;      // set when the file could not be read at all
    bool cancelled = false;
};

// Shared with a reader running in another thread: how far it is, and a request to stop.
struct RecordingProgress {
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<bool> cancel{false};
};

// Reads a recording into `modules`: the rows of each address become that module's polls, each
// sensor column a curve of the ok rows' values, broken where rows failed or went missing. A row
// cut off by a tool that was killed, or any other row that does not match the header or has no
// time, address or status, is skipped; the rest is shown. Times are the record's local ones or
// kr7300d's with their offset from UTC. Only a regular file is read, and only as long as it was
// when opened; a line past the longest is skipped, a header past it or with more sensor columns
// than a module has is no recording. With `progress`, it counts the bytes read and stops soon
// after a cancel, `cancelled` set.
RecordingRead readRecording(const QString& path, ModuleHistories& modules,
                            RecordingProgress* progress = nullptr);
