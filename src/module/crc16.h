// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// CRC-16/MODBUS (init 0xFFFF, reflected poly 0xA001, no final xor).
// On the wire the low-order byte goes first.
quint16 crc16Modbus(QByteArrayView bytes);

inline quint8 crcLowByte(quint16 crc) {
    return quint8(crc & 0xFF);
}
inline quint8 crcHighByte(quint16 crc) {
    return quint8(crc >> 8);
}

// The bytes with their CRC appended, low-order byte first: a whole frame.
QByteArray withModbusCrc(QByteArray bytes);

// True when the last two bytes are the CRC of those before them.
bool modbusCrcFits(QByteArrayView frame);
