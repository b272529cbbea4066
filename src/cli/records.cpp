// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records.h"

#include "module/temperature.h"

namespace {

constexpr int kTimeWidth = 29;
constexpr int kCellWidth = 8; // "-455.35" and a blank

QByteArray padded(const QByteArray& text, int width) {
    return text.size() >= width ? text : QByteArray(width - text.size(), ' ') + text;
}

} // namespace

QString isoTime(const QDateTime& time) {
    // Qt writes the offset only for a time that carries one; local time does not.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

RecordWriter::RecordWriter(OutputFormat format, int registers, std::FILE* out, std::FILE* summaryOut)
    : format_(format), registers_(registers), out_(out), summaryOut_(summaryOut) {}

QByteArray RecordWriter::headerLine() const {
    QByteArray line;
    switch (format_) {
    case OutputFormat::Table:
        line = QByteArray("time").leftJustified(kTimeWidth) + " address status       ";
        for (int r = 1; r <= registers_; ++r)
            line += padded("T" + QByteArray::number(r), kCellWidth);
        break;
    case OutputFormat::Csv:
        line = "time,address,status";
        for (int r = 1; r <= registers_; ++r)
            line += ",T" + QByteArray::number(r);
        break;
    case OutputFormat::Json:
        break; // every line is a whole object
    }
    return line;
}

QByteArray RecordWriter::line(const PollRecord& record) const {
    const QByteArray time = isoTime(record.time).toLatin1();
    const QByteArray address = QByteArray::number(record.address);
    const QByteArray status = record.status.toLatin1();
    const bool ok = record.status == u"ok";
    QByteArray line;
    switch (format_) {
    case OutputFormat::Table:
        line = time.leftJustified(kTimeWidth) + ' ' + padded(address, 7) + ' ' + status.leftJustified(13);
        for (int r = 0; ok && r < record.words.size(); ++r) {
            const quint16 word = record.words.at(r);
            line += padded(word == kNoReadingWord ? QByteArray("-") : temperatureText(word).toLatin1(),
                           kCellWidth);
        }
        while (line.endsWith(' '))
            line.chop(1);
        break;
    case OutputFormat::Csv:
        line = time + ',' + address + ',' + status;
        // A failed poll has every cell empty, as has a position without a sensor: the status
        // tells them apart.
        for (int r = 0; r < registers_; ++r) {
            line += ',';
            if (ok && r < record.words.size() && record.words.at(r) != kNoReadingWord)
                line += temperatureText(record.words.at(r)).toLatin1();
        }
        break;
    case OutputFormat::Json:
        line = "{\"time\":\"" + time + "\",\"address\":" + address + ",\"status\":\"" + status +
               "\",\"temperatures\":";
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
    ++counts_[record.status];
    const QByteArray text = line(record) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), out_);
    // One record a poll, seen at once also in a pipe.
    std::fflush(out_);
}

void RecordWriter::summary() {
    QByteArray text = "polls: " + QByteArray::number(polls_);
    const auto ok = counts_.find(QStringLiteral("ok"));
    text += ", ok: " + QByteArray::number(ok == counts_.end() ? 0 : ok->second);
    for (const auto& [status, count] : counts_)
        if (status != u"ok")
            text += ", " + status.toLatin1() + ": " + QByteArray::number(count);
    text += '\n';
    if (format_ == OutputFormat::Table && summaryOut_ == out_)
        text.prepend('\n');
    std::fputs(text.constData(), summaryOut_);
    std::fflush(summaryOut_);
}
