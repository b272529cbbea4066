#include "protocol/codec/request_frames.h"

#include "protocol/codec/crc16.h"

#include <initializer_list>

namespace {

// A zero-filled frame of `size` bytes whose leading bytes are `head`; the CRC over bytes
// 0..crcSpan goes right after the span, low-order byte first.
RequestFrame makeFrame(int size, std::initializer_list<quint8> head, int crcSpan, int echoLength,
                       qint16 cmdMode, int threshold) {
    RequestFrame frame;
    frame.bytes = QByteArray(size, '\0');
    int i = 0;
    for (const quint8 b : head)
        frame.bytes[i++] = char(b);
    const quint16 crc = crc16Modbus(QByteArrayView(frame.bytes).first(crcSpan + 1));
    frame.bytes[crcSpan + 1] = char(crcLowByte(crc));
    frame.bytes[crcSpan + 2] = char(crcHighByte(crc));
    frame.crcSpan = crcSpan;
    frame.echoLength = echoLength;
    frame.cmdMode = cmdMode;
    frame.threshold = threshold;
    return frame;
}

constexpr quint8 kBroadcastAddress = 0xFA;

} // namespace

RequestFrame registerReadFrame(quint8 address, quint8 function, quint8 start, quint8 count) {
    // The whole reply: address, function, byte count, two bytes per register, CRC.
    const int replyLength = 2 * count + 5;
    return makeFrame(8, {address, function, 0x00, start, 0x00, count}, 5, 8, CmdModeRegisterRead,
                     replyLength);
}

RequestFrame identifyFrame(quint8 address, quint8 position) {
    constexpr quint8 kWords = 0x04;
    return makeFrame(8, {address, 0x22, 0x01, position, 0x00, kWords}, 5, 8, CmdModeIdentify, 5 + 2 * kWords);
}

RequestFrame serialNumberReadFrame(quint8 address, quint8 position) {
    // The module answers with 13 bytes; the event is armed at 11 and reads whatever has arrived by then.
    return makeFrame(8, {address, 0x23, 0x01, position, 0x00, 0x08}, 5, 8, CmdModeSerialNumberRead, 11);
}

RequestFrame addressReadFrame() {
    return makeFrame(8, {kBroadcastAddress, 0x25, 0x02, 0x00, 0x00, 0x01}, 5, 8, CmdModeAddress, 6);
}

RequestFrame addressChangeFrame(quint8 currentAddress, quint8 newAddress) {
    return makeFrame(8, {currentAddress, 0x06, 0x0B, 0x00, 0x00, newAddress}, 5, 8, CmdModeAddress, 8);
}

RequestFrame sensorSearchFrame() {
    // Nine bytes go out, the last a zero after the CRC; only the first eight are echoed.
    return makeFrame(9, {kBroadcastAddress, 0x25, 0x05, 0x01, 0x00, 0x02}, 5, 8, CmdModeSensorSearch, 6);
}

RequestFrame serialNumberWriteFrame(quint8 address, quint8 position, const SerialNumberBytes& serial) {
    return makeFrame(14,
                     {address, 0x22, 0x0C, position, serial[0], serial[1], serial[2], serial[3], serial[4],
                      serial[5], serial[6], serial[7]},
                     11, 14, CmdModeSerialNumberWrite, 13);
}
