// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/crc16.h"

// Bitwise, low bit first: each byte is xored into the low end, then eight shifts, xoring 0xA001
// whenever a 1 falls off.
quint16 crc16Modbus(QByteArrayView bytes) {
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray withModbusCrc(QByteArray bytes) {
    const quint16 crc = crc16Modbus(bytes);
    bytes.append(char(crcLowByte(crc))).append(char(crcHighByte(crc)));
    return bytes;
}

// Under three bytes there is nothing before the two CRC bytes to check, so no such frame fits.
bool modbusCrcFits(QByteArrayView frame) {
    if (frame.size() < 3)
        return false;
    const quint16 crc = crc16Modbus(frame.first(frame.size() - 2));
    return quint8(frame[frame.size() - 2]) == crcLowByte(crc) &&
           quint8(frame[frame.size() - 1]) == crcHighByte(crc);
}
