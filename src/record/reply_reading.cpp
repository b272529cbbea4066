// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/reply_reading.h"

#include "protocol/codec/crc16.h"

namespace {
// The last two of the first `length` bytes must be the CRC of the bytes before them, low byte
// first; a frame shorter than `length`, or a length under 3, fails.
bool crcHolds(const QByteArray& frame, qsizetype length) {
    if (frame.size() < length || length < 3)
        return false;
    const quint16 crc = crc16Modbus(QByteArrayView(frame).first(length - 2));
    return quint8(frame[length - 2]) == crcLowByte(crc) && quint8(frame[length - 1]) == crcHighByte(crc);
}
} // namespace

std::optional<RegisterReadRequest> registerReadRequest(const QByteArray& frame) {
    // Only an 8-byte frame with a good CRC counts; start and count are read as big-endian words.
    if (frame.size() != 8 || !crcHolds(frame, 8))
        return std::nullopt;
    const auto byte = [&](int i) { return quint8(frame[i]); };
    return RegisterReadRequest{byte(0), byte(1), quint16(byte(2) << 8 | byte(3)),
                               quint16(byte(4) << 8 | byte(5))};
}

RegisterReadReply readRegisterReply(const RegisterReadRequest& request, const QByteArray& reply) {
    RegisterReadReply out;
    // An exception reply (function with the top bit set, five bytes, good CRC) is recognized
    // first, before any length check.
    if (reply.size() >= 5 && quint8(reply[1]) == (request.function | 0x80) && crcHolds(reply, 5)) {
        out.fault = quint8(reply[0]) == request.address ? ReplyFault::Exception : ReplyFault::OtherAddress;
        out.exceptionCode = quint8(reply[2]);
        return out;
    }
    // Address, function, byte count, two bytes a register, CRC: a count of 3 needs 2*3+5 = 11
    // bytes. Length, CRC, address and function are checked in that order, and the first failure is
    // the verdict; bytes past the length are ignored.
    const qsizetype length = 2 * qsizetype(request.count) + 5;
    if (reply.size() < length) {
        out.fault = ReplyFault::CutShort;
        return out;
    }
    if (!crcHolds(reply, length)) {
        out.fault = ReplyFault::CrcWrong;
        return out;
    }
    if (quint8(reply[0]) != request.address) {
        out.fault = ReplyFault::OtherAddress;
        return out;
    }
    if (quint8(reply[1]) != request.function) {
        out.fault = ReplyFault::OtherFunction;
        return out;
    }
    // Each register is big-endian, starting after the byte count at offset 3.
    for (int i = 0; i < request.count; ++i)
        out.words.push_back(quint16(quint8(reply[3 + 2 * i]) << 8 | quint8(reply[4 + 2 * i])));
    return out;
}
