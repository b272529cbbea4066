// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/replies.h"

#include <QByteArray>
#include <QDateTime>
#include <initializer_list>

// A register read reply: address, function, byte count, the words, CRC.
inline QByteArray registerReply(quint8 address, quint8 function, std::initializer_list<quint16> words) {
    return buildReply(RegisterReply{address, function, QList<quint16>(words)});
}

// A clock that a test moves by hand.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58, 125));
    QDateTime operator()() const { return now; }
};
