// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class TrendHistory;

// What reading an earlier recording found.
struct RecordingRead {
    qint64 rows = 0;    // rows taken
    qint64 skipped = 0; // rows that were no whole row of this file (a cut last row among them)
    QString error;      // set when the file could not be read at all
};

// Reads a recording written by CsvRecorder into `history`: each sensor column becomes a curve.
// A row cut off by a tool that was killed, or any other row that does not match the header, is
// skipped; the rest is shown.
RecordingRead readRecording(const QString& path, TrendHistory& history);
