// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records.h"

#include "module/temperature.h"

#include <limits>

namespace {

constexpr int kTimeWidth = 29;
constexpr int kStatusWidth = 13;
constexpr int kCellWidth = 8; // "-455.35" and a blank

QByteArray padded(const QByteArray& text, int width) {
    return text.size() >= width ? text : QByteArray(width - text.size(), ' ') + text;
}

// A CSV cell: quoted where a comma, a quote or a line end would break the row.
QByteArray csvCell(const QString& text) {
    QByteArray cell = text.toUtf8();
    if (!cell.contains(',') && !cell.contains('"') && !cell.contains('\n') && !cell.contains('\r'))
        return cell;
    return '"' + cell.replace("\"", "\"\"") + '"';
}

// The detail as the table says it, after the status.
QByteArray tableDetail(const PollRecord& record) {
    if (record.detail.isEmpty())
        return {};
    if (record.outcome.status == ReplyStatus::OtherAddress)
        return "(module " + record.detail.toUtf8() + " answered)";
    return record.detail.toUtf8();
}

} // namespace

QByteArray jsonString(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uchar(c) < 0x20)
                out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

QDateTime localNow() {
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // The zone's offset changes only on a whole minute: asked once a minute, not at every record
    // (each ask reads the zone file's status and converts the time twice).
    static thread_local qint64 offsetMinute = std::numeric_limits<qint64>::min();
    static thread_local int offsetSeconds = 0;
    const qint64 minute = utc.toMSecsSinceEpoch() / 60000;
    if (minute != offsetMinute) {
        // The offset as the local wall clock's lead on UTC.
        const QDateTime local = utc.toLocalTime();
        offsetSeconds = int(utc.msecsTo(QDateTime(local.date(), local.time(), Qt::UTC)) / 1000);
        offsetMinute = minute;
    }
    return utc.toOffsetFromUtc(offsetSeconds);
}

QString isoTime(const QDateTime& time) {
    // Qt writes the offset only for a time that carries one; local time does not.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

RecordWriter::RecordWriter(OutputFormat format, int firstSensor, int registers, std::FILE* out,
                           std::FILE* summaryOut)
    : format_(format), firstSensor_(firstSensor), registers_(registers), out_(out), summaryOut_(summaryOut) {}

QByteArray RecordWriter::headerLine() const {
    QByteArray line;
    switch (format_) {
    case OutputFormat::Table:
        line = QByteArray("time").leftJustified(kTimeWidth) + " address " +
               QByteArray("status").leftJustified(kStatusWidth);
        for (int r = 0; r < registers_; ++r)
            line += padded("T" + QByteArray::number(firstSensor_ + r), kCellWidth);
        break;
    case OutputFormat::Csv:
        line = "time,address,status,detail";
        for (int r = 0; r < registers_; ++r)
            line += ",T" + QByteArray::number(firstSensor_ + r);
        break;
    case OutputFormat::Json:
        break; // every line is a whole object
    }
    return line;
}

QByteArray RecordWriter::line(const PollRecord& record) const {
    const QByteArray time = isoTime(record.time).toLatin1();
    const QByteArray address = QByteArray::number(record.address);
    const QByteArray status = replyStatusToken(record.outcome).toLatin1();
    const bool ok = record.outcome.status == ReplyStatus::Ok;
    QByteArray line;
    switch (format_) {
    case OutputFormat::Table:
        line = time.leftJustified(kTimeWidth) + ' ' + padded(address, 7) + ' ' +
               status.leftJustified(kStatusWidth);
        if (!ok)
            line += ' ' + tableDetail(record);
        for (int r = 0; ok && r < record.words.size(); ++r) {
            const quint16 word = record.words.at(r);
            line += padded(word == kNoReadingWord ? QByteArray("-") : temperatureText(word).toLatin1(),
                           kCellWidth);
        }
        while (line.endsWith(' '))
            line.chop(1);
        break;
    case OutputFormat::Csv:
        line = time + ',' + address + ',' + status + ',' + csvCell(record.detail);
        // A failed poll has every cell empty, as has a position without a sensor: the status
        // tells them apart.
        for (int r = 0; r < registers_; ++r) {
            line += ',';
            if (ok && r < record.words.size() && record.words.at(r) != kNoReadingWord)
                line += temperatureText(record.words.at(r)).toLatin1();
        }
        break;
    case OutputFormat::Json:
        line = "{\"time\":\"" + time + "\",\"address\":" + address + ",\"status\":\"" + status + '"';
        // Only where the status carries one.
        if (!record.detail.isEmpty())
            line += ",\"detail\":" + jsonString(record.detail);
        line += ",\"temperatures\":";
        if (!ok) {
            line += "null}";
            break;
        }
        line += '[';
        for (int r = 0; r < record.words.size(); ++r) {
            if (r > 0)
                line += ',';
            const quint16 word = record.words.at(r);
            line += word == kNoReadingWord ? QByteArray("null") : temperatureText(word).toLatin1();
        }
        line += "]}";
        break;
    }
    return line;
}

void RecordWriter::header() {
    const QByteArray text = headerLine();
    if (text.isEmpty())
        return;
    std::fputs(text.constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void RecordWriter::record(const PollRecord& record) {
    ++polls_;
    ++counts_[replyStatusToken(record.outcome)];
    const QByteArray text = line(record) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), out_);
    // One record a poll, seen at once also in a pipe.
    std::fflush(out_);
}

QByteArray RecordWriter::summaryLine() const {
    const QString okToken = replyStatusToken(ReplyStatus::Ok);
    QByteArray text = "polls: " + QByteArray::number(polls_);
    const auto ok = counts_.find(okToken);
    text += ", " + okToken.toLatin1() + ": " + QByteArray::number(ok == counts_.end() ? 0 : ok->second);
    for (const auto& [status, count] : counts_)
        if (status != okToken)
            text += ", " + status.toLatin1() + ": " + QByteArray::number(count);
    return text;
}

void RecordWriter::summary() {
    QByteArray text = summaryLine() + '\n';
    if (format_ == OutputFormat::Table && summaryOut_ == out_)
        text.prepend('\n');
    std::fputs(text.constData(), summaryOut_);
    std::fflush(summaryOut_);
}
