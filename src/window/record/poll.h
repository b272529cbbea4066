// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <vector>

// One register read as the record sees it: the request the window wrote and what came back.
enum class PollStatus {
    Good,
    CrcWrong,
    OtherAddress,
    OtherFunction,
    Exception,
    CutShort,
    TooLong,
    Malformed,
    NoReply,
};

struct Poll {
    QDateTime time; // the reply's arrival, or for NoReply the moment the next request went out
    quint8 address = 0;
    quint16 firstRegister = 0;
    quint16 registerCount = 0;
    PollStatus status = PollStatus::NoReply;
    quint8 exceptionCode = 0;   // Exception
    quint8 replyAddress = 0;    // OtherAddress
    qint64 waitedMs = 0;        // NoReply: from the request to the next one
    std::vector<quint16> words; // Good only: one word a register, in register order
};

// The word of no sensor.
inline constexpr quint16 kNoSensorWord = 0xFFFF;

// Sensor number of register r: sensor r + 1.
inline int sensorOfRegister(int reg) {
    return reg + 1;
}

// The status as the CSV file holds it ("ok", "crc error", "exception 02", ...).
QString statusToken(const Poll& poll);
// The status as the record window says it.
QString statusText(const Poll& poll);
