// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <vector>

// One register read as the record sees it: the request the window wrote and what came back.
struct Poll {
    QDateTime time; // the reply's arrival, or for NoReply the moment the next request went out
    quint8 address = 0;
    quint16 firstRegister = 0;
    quint16 registerCount = 0;
    ReplyOutcome outcome{ReplyStatus::NoReply};
    quint8 replyAddress = 0;    // OtherAddress
    qint64 waitedMs = 0;        // NoReply: from the request to the next one
    std::vector<quint16> words; // ok only: one word a register, in register order
    bool ok() const { return outcome.status == ReplyStatus::Ok; }
};

// The word of no sensor.
inline constexpr quint16 kNoSensorWord = 0xFFFF;

// Sensor number of register r: sensor r + 1.
inline int sensorOfRegister(int reg) {
    return reg + 1;
}

// The status as the record window says it.
QString statusText(const Poll& poll);
