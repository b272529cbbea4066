// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/serial_number.h"

// Each byte is XORed into the low end and shifted out bit by bit, folding in 0x8C whenever a one
// drops off; empty input gives 0.
quint8 serialCheckByte(QByteArrayView bytes) {
    quint8 crc = 0;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint8((crc >> 1) ^ 0x8C) : quint8(crc >> 1);
    }
    return crc;
}

namespace {
QByteArrayView checkedPart(const SerialNumberBytes& serial) {
    return QByteArrayView(reinterpret_cast<const char*>(serial.data()), kSerialNumberCheckedBytes);
}
} // namespace

SerialNumberBytes withCheckByte(SerialNumberBytes serial) {
    // Only byte 7 is overwritten; bytes 0..6 go into the CRC as given, family byte included.
    serial[kSerialNumberCheckedBytes] = serialCheckByte(checkedPart(serial));
    return serial;
}

bool checkByteFits(const SerialNumberBytes& serial) {
    // Recomputes the check byte from bytes 0..6 and compares it with byte 7.
    return serial[kSerialNumberCheckedBytes] == serialCheckByte(checkedPart(serial));
}
