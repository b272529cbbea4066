// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kr7300d-sim --verbose logs on standard error, read back: every reply it answered with, in
// order, as it went on the line or was dropped, and the number of requests it heard.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

struct SimulatorReply {
    QByteArray bytes; // as sent, a corrupted byte included
    bool dropped = false;
    bool corrupted = false;
    bool split = false;
};

struct SimulatorLog {
    QList<SimulatorReply> replies;
    int requests = 0;
};

inline SimulatorLog readSimulatorLog(const QByteArray& log) {
    static const QRegularExpression tx(QStringLiteral(R"(\] tx ([0-9A-F ]+?)(  \(.*)?$)"));
    SimulatorLog read;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (line.contains(QLatin1String("] rx ")))
            ++read.requests;
        const QRegularExpressionMatch match = tx.match(line);
        if (!match.hasMatch())
            continue;
        const QString notes = match.captured(2);
        read.replies << SimulatorReply{
            QByteArray::fromHex(match.captured(1).toLatin1()), notes.contains(QLatin1String("(dropped)")),
            notes.contains(QLatin1String("corrupted")), notes.contains(QLatin1String("split"))};
    }
    return read;
}
