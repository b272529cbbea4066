// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The check every reply goes through before anything in it is believed: length, CRC, address,
// function, exception. What it carries is then read by replies.h.

enum class ReplyFault {
    CutShort,     // fewer bytes than the reply has
    TooLong,      // more bytes than the reply has
    CrcWrong,     // the CRC does not fit its bytes
    OtherAddress, // from another module than the one asked
    OtherFunction,
    Exception,   // the module refused; the code says why (kException... in protocol.h)
    Malformed,   // right length, CRC, address and function, but the fixed bytes are not this reply's
    EchoDiffers, // a write's echo says the module stored other than what was sent
};

// What a request expects back.
struct ExpectedReply {
    quint8 address = 0;
    bool anyAddress = false; // the broadcasts: any module may answer
    quint8 function = 0;
    int length = 0; // bytes of a good reply, CRC included
    // An address change is confirmed from the new address but refused from the current one.
    std::optional<quint8> refusingAddress;
    bool operator==(const ExpectedReply&) const = default;
};

struct ReplyVerdict {
    std::optional<ReplyFault> fault;
    quint8 exceptionCode = 0; // with ReplyFault::Exception
    bool ok() const { return !fault.has_value(); }
    bool operator==(const ReplyVerdict&) const = default;
};

// The bytes that make up the reply whose first bytes are `head`: the expected length, or an
// exception reply's five bytes once the function byte says it is one. A receiver frames by this.
int replyFrameLength(const ExpectedReply& expected, QByteArrayView head);

// Length first (a reply of any other length than replyFrameLength is CutShort or TooLong, so that
// stray bytes after a good reply are never taken for part of it), then CRC, address, exception
// and function. A reply of the wrong length whose CRC does fit it, from another function or
// address, is named so rather than being called short or long.
ReplyVerdict checkReply(const ExpectedReply& expected, QByteArrayView reply);

// A name for logs and tests ("CrcWrong"); texts for people belong to the layers that show them.
const char* replyFaultName(ReplyFault fault);
