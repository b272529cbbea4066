// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recording_file.h"

#include "record/trend_history.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <vector>

namespace {
constexpr qint64 kLargestFile = qint64(1) << 31;
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
} // namespace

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
    const QList<QByteArray> names = header.trimmed().split(',');
    if (!header.endsWith('\n') || names.size() < 3 || names[0] != "time" || names[1] != "address" ||
        names[2] != "status") {
        read.error = QStringLiteral("不是温度记录文件");
        return read;
    }
    std::vector<int> sensors;
    for (qsizetype i = 3; i < names.size(); ++i) {
        bool ok = false;
        const int sensor = names[i].startsWith('S') ? names[i].mid(1).toInt(&ok) : 0;
        sensors.push_back(ok ? sensor : -1);
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The last row of a recording cut off mid-row has no line end.
        const QList<QByteArray> cells = line.trimmed().split(',');
        const QDateTime time =
            cells.isEmpty() ? QDateTime() : QDateTime::fromString(QString::fromLatin1(cells[0]), kTimeFormat);
        if (!line.endsWith('\n') || cells.size() != names.size() || !time.isValid()) {
            ++read.skipped;
            continue;
        }
        const double seconds = double(time.toMSecsSinceEpoch()) / 1000.0;
        for (size_t i = 0; i < sensors.size(); ++i) {
            const QByteArray& cell = cells[qsizetype(i) + 3];
            bool ok = false;
            const double value = cell.toDouble(&ok);
            if (ok && sensors[i] > 0)
                history.append(sensors[i], seconds, value);
        }
        ++read.rows;
    }
    return read;
}
