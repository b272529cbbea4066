// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recording_file.h"

#include "module/reply_status.h"
#include "module/temperature.h"
#include "record/trend_history.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <optional>
#include <vector>

namespace {
constexpr qint64 kLargestFile = qint64(1) << 31;
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
const QByteArray kLeadingColumns = "time,address,status,detail";
constexpr char kSensorPrefix = 'T';
constexpr char kOlderSensorPrefix = 'S'; // before the detail column

// Where a header puts what the reader needs; nothing for a file that is no recording.
struct Columns {
    qsizetype count = 0;
    qsizetype firstSensor = 0;
    std::vector<int> sensors; // one a sensor column; 0 for a column that names none
};

std::optional<Columns> columnsOf(const QByteArray& header) {
    const QList<QByteArray> names = header.trimmed().split(',');
    if (names.size() < 3 || names[0] != "time" || names[1] != "address" || names[2] != "status")
        return std::nullopt;
    Columns columns;
    columns.count = names.size();
    const bool detail = names.size() > 3 && names[3] == "detail";
    columns.firstSensor = detail ? 4 : 3;
    const char prefix = detail ? kSensorPrefix : kOlderSensorPrefix;
    for (qsizetype i = columns.firstSensor; i < names.size(); ++i) {
        bool ok = false;
        const int sensor = names[i].startsWith(prefix) ? names[i].mid(1).toInt(&ok) : 0;
        columns.sensors.push_back(ok && sensor > 0 ? sensor : 0);
    }
    return columns;
}
} // namespace

QByteArray recordingHeader(quint16 firstRegister, quint16 count) {
    QByteArray line = kLeadingColumns;
    for (int r = firstRegister; r < firstRegister + count; ++r) {
        line += ',';
        line += kSensorPrefix;
        line += QByteArray::number(sensorOfRegister(r));
    }
    return line;
}

QByteArray recordingRow(const Poll& poll) {
    QByteArray line = poll.time.toString(kTimeFormat).toLatin1();
    line += ',';
    line += QByteArray::number(poll.address);
    line += ',';
    line += replyStatusToken(poll.outcome).toLatin1();
    line += ',';
    if (poll.outcome.status == ReplyStatus::OtherAddress)
        line += QByteArray::number(poll.replyAddress);
    for (int i = 0; i < poll.registerCount; ++i) {
        line += ',';
        if (poll.ok() && size_t(i) < poll.words.size() && poll.words[size_t(i)] != kNoSensorWord)
            line += temperatureText(poll.words[size_t(i)]).toLatin1();
    }
    return line;
}

RecordingRead readRecording(const QString& path, TrendHistory& history) {
    RecordingRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    if (file.size() > kLargestFile) {
        read.error = QStringLiteral("文件太大");
        return read;
    }
    const QByteArray header = file.readLine();
    const std::optional<Columns> columns = header.endsWith('\n') ? columnsOf(header) : std::nullopt;
    if (!columns) {
        read.error = QStringLiteral("不是温度记录文件");
        return read;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The last row of a recording cut off mid-row has no line end.
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (!line.endsWith('\n') || cells.size() != columns->count) {
            ++read.skipped;
            continue;
        }
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(cells[0]), kTimeFormat);
        const std::optional<ReplyOutcome> status = parseReplyStatus(QString::fromLatin1(cells[2]));
        if (!time.isValid() || !status) {
            ++read.skipped;
            continue;
        }
        ++read.rows;
        if (status->status != ReplyStatus::Ok)
            continue;
        const double seconds = double(time.toMSecsSinceEpoch()) / 1000.0;
        for (size_t i = 0; i < columns->sensors.size(); ++i) {
            bool ok = false;
            const double value = cells[columns->firstSensor + qsizetype(i)].toDouble(&ok);
            if (ok && columns->sensors[i] > 0)
                history.append(columns->sensors[i], seconds, value);
        }
    }
    return read;
}
