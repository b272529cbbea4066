// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <vector>

// One register read as the record sees it: the request the window wrote and what came back.
struct Poll {
    // When the exchange was judged: the reply read by the window; one it left waiting (an
    // exception, a reply cut short) or a silence, once the reply's time on the line and the
    // adapter's margin had passed, or at the next request when that came sooner.
    QDateTime time;
    quint8 address = 0;
    quint16 firstRegister = 0;
    quint16 registerCount = 0;
    ReplyOutcome outcome{ReplyStatus::NoReply};
    quint8 replyAddress = 0;    // OtherAddress
    qint64 waitedMs = 0;        // from the request to the judgement
    std::vector<quint16> words; // ok only: one word a register, in register order
    bool ok() const { return outcome.status == ReplyStatus::Ok; }
};

// A poll that failed, as the trend keeps it: enough to write its row of a recording again.
struct FailedPoll {
    double time; // seconds since the epoch
    ReplyStatus status;
    quint8 exceptionCode = 0; // with ReplyStatus::Exception only
    quint8 replyAddress = 0;  // with ReplyStatus::OtherAddress only: the module that answered
};

// The word of no sensor.
inline constexpr quint16 kNoSensorWord = 0xFFFF;

// Sensor number of register r: sensor r + 1.
inline int sensorOfRegister(int reg) {
    return reg + 1;
}

// The status as the record window says it.
QString statusText(const Poll& poll);
