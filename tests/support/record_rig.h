// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/crc16.h"

#include <QByteArray>
#include <QDateTime>

// A frame with its CRC appended, low byte first.
inline QByteArray withCrc(QByteArray frame) {
    const quint16 crc = crc16Modbus(frame);
    frame.append(char(crcLowByte(crc)));
    frame.append(char(crcHighByte(crc)));
    return frame;
}

// A register read reply: address, function, byte count, the words, CRC.
inline QByteArray registerReply(quint8 address, quint8 function, std::initializer_list<quint16> words) {
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(function));
    frame.append(char(2 * words.size()));
    for (quint16 word : words) {
        frame.append(char(word >> 8));
        frame.append(char(word & 0xFF));
    }
    return withCrc(frame);
}

// A clock that a test moves by hand.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58, 125));
    QDateTime operator()() const { return now; }
};
