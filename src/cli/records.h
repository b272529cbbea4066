// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/invocation.h"
#include "module/reply_status.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdio>
#include <map>

// One poll of one module as `read` prints it.
struct PollRecord {
    QDateTime time;
    int address = 1;
    ReplyOutcome outcome; // ok, or the fault
    QString detail;       // other-address: the address that answered; port-lost: the system's reason
    QList<quint16> words; // the registers as the module sent them; empty unless the poll was ok
};

// Writes the records of `read` in one of its formats, each line as soon as it is complete, and
// the count of each status at the end. Columns are named by sensor number: T<first>.. on.
class RecordWriter {
public:
    RecordWriter(OutputFormat format, int firstSensor, int registers, std::FILE* out, std::FILE* summaryOut);

    void header();
    void record(const PollRecord& record);
    // Polls by status, after the last record.
    void summary();

    // The line a record becomes, without its line end (for tests and the benchmark).
    QByteArray line(const PollRecord& record) const;
    QByteArray headerLine() const;
    QByteArray summaryLine() const;

    const std::map<QString, int>& counts() const { return counts_; }

private:
    OutputFormat format_;
    int firstSensor_;
    int registers_;
    std::FILE* out_;
    std::FILE* summaryOut_;
    std::map<QString, int> counts_; // by status token
    int polls_ = 0;
};

// A JSON string of the text, quotes and escapes included.
QByteArray jsonString(const QString& text);

// ISO 8601 with milliseconds and the local offset: 2026-12-16T15:14:16.123+08:00.
QString isoTime(const QDateTime& time);
// Now, in local time with its offset from UTC: what isoTime() writes, for one look at the time
// zone rather than one for the time and two for its text.
QDateTime localNow();
