// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/reply_check.h"

#include "module/crc16.h"
#include "module/protocol.h"

namespace {

// An exception reply needs a function byte equal to the expected function plus 0x80; for example,
// 0x03 expects 0x83. An expected function that already has that bit set never counts as an
// exception.
bool isException(const ExpectedReply& expected, QByteArrayView head) {
    return head.size() > kFunctionOffset && (expected.function & kExceptionBit) == 0 &&
           quint8(head[kFunctionOffset]) == (expected.function | kExceptionBit);
}

ReplyVerdict fault(ReplyFault fault) {
    return ReplyVerdict{fault, 0};
}

} // namespace

// A receiver can call this as soon as two bytes have arrived. With fewer, the expected full length
// is returned.
int replyFrameLength(const ExpectedReply& expected, QByteArrayView head) {
    return isException(expected, head) ? kExceptionReplyLength : expected.length;
}

ReplyVerdict checkReply(const ExpectedReply& expected, QByteArrayView reply) {
    // Only exceptions may come from refusingAddress, which an address change uses for its current
    // address. Every other reply must come from expected.address.
    const quint8 from =
        isException(expected, reply) ? expected.refusingAddress.value_or(expected.address) : expected.address;
    const bool addressFits =
        expected.anyAddress || (!reply.isEmpty() && quint8(reply[kAddressOffset]) == from);
    const int length = replyFrameLength(expected, reply);
    if (reply.size() != length) {
        // Another whole frame rather than a piece of ours: say what it is.
        if (reply.size() > kFunctionOffset + kCrcLength && modbusCrcFits(reply) &&
            !isException(expected, reply)) {
            if (!addressFits)
                return fault(ReplyFault::OtherAddress);
            if (quint8(reply[kFunctionOffset]) != expected.function)
                return fault(ReplyFault::OtherFunction);
        }
        return fault(reply.size() < length ? ReplyFault::CutShort : ReplyFault::TooLong);
    }
    // The CRC is checked before the address, so a corrupted address byte reports CrcWrong, not
    // OtherAddress.
    if (!modbusCrcFits(reply))
        return fault(ReplyFault::CrcWrong);
    if (!addressFits)
        return fault(ReplyFault::OtherAddress);
    // For example, the frame 01 83 02 followed by its CRC gives Exception with code 2.
    if (isException(expected, reply))
        return ReplyVerdict{ReplyFault::Exception, quint8(reply[kExceptionCodeOffset])};
    if (quint8(reply[kFunctionOffset]) != expected.function)
        return fault(ReplyFault::OtherFunction);
    return {};
}

const char* replyFaultName(ReplyFault fault) {
    switch (fault) {
    case ReplyFault::CutShort:
        return "CutShort";
    case ReplyFault::TooLong:
        return "TooLong";
    case ReplyFault::CrcWrong:
        return "CrcWrong";
    case ReplyFault::OtherAddress:
        return "OtherAddress";
    case ReplyFault::OtherFunction:
        return "OtherFunction";
    case ReplyFault::Exception:
        return "Exception";
    case ReplyFault::Malformed:
        return "Malformed";
    case ReplyFault::EchoDiffers:
        return "EchoDiffers";
    }
    // Reached only for a value outside the enum.
    return "?";
}
