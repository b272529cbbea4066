/*
 * Computes the Modbus RTU CRC-16 (reflected 0xA001, start 0xFFFF); empty input gives 0xFFFF.
 */
#include "protocol/codec/crc16.h"

quint16 crc16Modbus(QByteArrayView bytes) {
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
