// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/traffic_row.h"

#include <QDateTime>

namespace {
// The placeholder the plain line shows where a row has no bytes or no outcome.
const QString kNone = QStringLiteral("-");
} // namespace

// Epoch milliseconds shown in local time, down to the millisecond.
QString trafficTimeText(qint64 atMs) {
    return QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Any direction other than Request is written as rx.
QString trafficDirectionToken(TrafficDirection direction) {
    return direction == TrafficDirection::Request ? QStringLiteral("tx") : QStringLiteral("rx");
}

QString trafficStatusToken(const std::optional<ReplyOutcome>& outcome) {
    return outcome ? replyStatusToken(*outcome) : kNone;
}

// Uppercase hex pairs split by spaces: the bytes 0x01 0xab become "01 AB".
QString trafficBytesText(const QByteArray& bytes) {
    return bytes.isEmpty() ? kNone : QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString trafficLine(const TrafficRow& row) {
    static const QString kApart = QStringLiteral("  ");
    QString line = trafficTimeText(row.atMs) + kApart + trafficDirectionToken(row.direction) + kApart +
                   trafficBytesText(row.bytes);
    // A request row shows a status only when it carries an outcome; a reply row always shows one,
    // "-" when it has none.
    if (row.direction == TrafficDirection::Reply || row.outcome)
        line += kApart + trafficStatusToken(row.outcome);
    // A negative replyMs means no reply time, and the column is left out.
    if (row.direction == TrafficDirection::Reply && row.replyMs >= 0)
        line += kApart + QString::number(row.replyMs) + QStringLiteral(" ms");
    return line;
}

QString trafficCsvHeader() {
    return QStringLiteral("time,direction,address,bytes,status,reply_ms");
}

QString trafficCsvLine(const TrafficRow& row) {
    const bool reply = row.direction == TrafficDirection::Reply;
    // Six fields in header order; empty bytes, and a request row's missing status or reply time,
    // stay empty rather than "-".
    return QStringList{trafficTimeText(row.atMs),
                       trafficDirectionToken(row.direction),
                       QString::number(row.address),
                       row.bytes.isEmpty() ? QString() : trafficBytesText(row.bytes),
                       reply || row.outcome ? trafficStatusToken(row.outcome) : QString(),
                       reply && row.replyMs >= 0 ? QString::number(row.replyMs) : QString()}
        .join(u',');
}
