// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/mbap_framing.h"

#include "module/crc16.h"
#include "module/protocol.h"
#include "module/requests.h"

#include <variant>

namespace {

constexpr int kUnitOffset = 6;
constexpr int kShortestRtu = 4; // address, function, CRC

quint16 word(QByteArrayView bytes, int at) {
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void appendWord(QByteArray& bytes, quint16 value) {
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

} // namespace

std::optional<QByteArray> mbapFromRtu(quint16 transaction, QByteArrayView rtu) {
    // A frame with a 00 after its CRC always has a CRC that fits one byte further too (the CRC
    // of a frame and its low CRC byte is 00 and its high byte): the pause byte is taken for what
    // it is first.
    qsizetype length = rtu.size();
    if (length > kShortestRtu && rtu.back() == '\0' && modbusCrcFits(rtu.first(length - 1)))
        --length;
    else if (length < kShortestRtu || !modbusCrcFits(rtu))
        return std::nullopt;
    if (length - 2 > kMbapLongestLength)
        return std::nullopt;
    const QByteArrayView unitAndPdu = rtu.first(length - 2);
    QByteArray frame;
    frame.reserve(kMbapHeaderLength - 1 + unitAndPdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    appendWord(frame, quint16(unitAndPdu.size()));
    frame.append(unitAndPdu);
    return frame;
}

QByteArray rtuFromGatewayReply(QByteArrayView request, QByteArray reply) {
    // Only a reply under the unit id asked for can be an echoing gateway's.
    if (reply.size() <= kFunctionOffset + kCrcLength || !modbusCrcFits(reply) || request.isEmpty() ||
        reply[kAddressOffset] != request[kAddressOffset])
        return reply;
    // The window's sensor search carries a pause byte after its CRC: the request is what precedes.
    const RequestReading reading =
        readRequest(request.first(std::min<qsizetype>(request.size(), requestFrameLength(request))));
    if (!reading.request)
        return reply;
    const auto byteAt = [&](int at) { return quint8(reply[at]); };
    std::optional<quint8> moduleAddress;
    if (std::holds_alternative<AddressReadRequest>(*reading.request) && reply.size() == kAddressReplyLength &&
        byteAt(kFunctionOffset) == kFunctionBusQuery && byteAt(kReplyByteCountOffset) == kAddressReplyKind)
        moduleAddress = byteAt(kReplyDataOffset);
    else if (std::holds_alternative<AddressChangeRequest>(*reading.request) &&
             reply.size() == kAddressChangeReplyLength && byteAt(kFunctionOffset) == kFunctionAddressChange &&
             // The confirmation repeats the request: register, then the address stored.
             word(reply, kRequestRegisterOffset) == kAddressRegister && byteAt(kRequestValueOffset) == 0)
        moduleAddress = byteAt(kRequestValueOffset + 1);
    if (!moduleAddress)
        return reply;
    reply[kAddressOffset] = char(*moduleAddress);
    return withModbusCrc(reply.first(reply.size() - kCrcLength));
}

void MbapReader::append(QByteArrayView bytes) {
    pending_.append(bytes);
}

std::optional<MbapFrame> MbapReader::next() {
    // Move in only what the frame under way needs: a header out of step drops no more than the
    // bytes that came with it.
    const auto moveIn = [this](qsizetype upTo) {
        const qsizetype take = std::min(upTo - held_.size(), pending_.size());
        held_.append(pending_.first(take));
        pending_.remove(0, take);
        return held_.size() == upTo;
    };
    if (held_.size() < kMbapHeaderLength) {
        if (!moveIn(kMbapHeaderLength))
            return std::nullopt;
        const quint16 length = word(held_, 4);
        if (word(held_, 2) != 0 || length < kMbapShortestLength || length > kMbapLongestLength) {
            ++brokenHeaders_;
            held_.clear();
            pending_.clear();
            return std::nullopt;
        }
    }
    if (!moveIn(kMbapHeaderLength - 1 + word(held_, 4)))
        return std::nullopt;
    MbapFrame frame;
    frame.transaction = word(held_, 0);
    frame.rtu = withModbusCrc(held_.sliced(kUnitOffset));
    held_.clear();
    return frame;
}
