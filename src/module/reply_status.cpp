// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/reply_status.h"

#include "module/hex_text.h"
#include "module/protocol.h"

#include <array>
#include <utility>

namespace {

// Pairs a status with its fixed token. The same table serves for writing tokens and reading them
// back.
struct Named {
    ReplyStatus status;
    const char16_t* token;
};

// Every status but Exception, whose token carries its code.
constexpr std::array kNames{
    Named{ReplyStatus::Ok, u"ok"},
    Named{ReplyStatus::NoReply, u"no-reply"},
    Named{ReplyStatus::CutShort, u"short"},
    Named{ReplyStatus::TooLong, u"too-long"},
    Named{ReplyStatus::CrcWrong, u"crc"},
    Named{ReplyStatus::OtherAddress, u"other-address"},
    Named{ReplyStatus::OtherFunction, u"other-function"},
    Named{ReplyStatus::Malformed, u"malformed"},
    Named{ReplyStatus::EchoDiffers, u"echo-differs"},
    Named{ReplyStatus::NotOpen, u"not-open"},
    Named{ReplyStatus::WriteFailed, u"write-failed"},
    Named{ReplyStatus::PortLost, u"port-lost"},
    Named{ReplyStatus::LineBusy, u"line-busy"},
    Named{ReplyStatus::PortError, u"port-error"},
    Named{ReplyStatus::Cancelled, u"cancelled"},
    Named{ReplyStatus::GatewayNoPath, u"gateway-no-path"},
    Named{ReplyStatus::GatewayNoReply, u"gateway-no-reply"},
};

// Recordings written before the tokens were one.
constexpr std::array kOldNames{
    Named{ReplyStatus::NoReply, u"no reply"},
    Named{ReplyStatus::CutShort, u"cut short"},
    Named{ReplyStatus::TooLong, u"too long"},
    Named{ReplyStatus::CrcWrong, u"crc error"},
    Named{ReplyStatus::OtherFunction, u"other function"},
};

// The exception token is this prefix followed by exactly two hex digits.
constexpr QStringView kException = u"exception-";
constexpr QStringView kOldException = u"exception ";
constexpr QStringView kOldOtherAddress = u"other address ";

// Accepts exactly two hex digits in either case. For example, "0a" and "0A" both give 10, while
// "5" or "005" give nothing.
std::optional<quint8> hexByte(QStringView digits) {
    if (digits.size() != 2)
        return std::nullopt;
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    if (!isHex(digits[0]) || !isHex(digits[1]))
        return std::nullopt;
    // Both digits were checked above, so the conversion cannot fail.
    return quint8(digits.toUInt(nullptr, 16));
}

} // namespace

ReplyStatus replyStatusOf(ReplyFault fault) {
    switch (fault) {
    case ReplyFault::CutShort:
        return ReplyStatus::CutShort;
    case ReplyFault::TooLong:
        return ReplyStatus::TooLong;
    case ReplyFault::CrcWrong:
        return ReplyStatus::CrcWrong;
    case ReplyFault::OtherAddress:
        return ReplyStatus::OtherAddress;
    case ReplyFault::OtherFunction:
        return ReplyStatus::OtherFunction;
    case ReplyFault::Exception:
        return ReplyStatus::Exception;
    case ReplyFault::Malformed:
        return ReplyStatus::Malformed;
    case ReplyFault::EchoDiffers:
        return ReplyStatus::EchoDiffers;
    }
    // Reached only for a value outside the enum.
    return ReplyStatus::Malformed;
}

ReplyOutcome replyOutcomeOf(const ReplyVerdict& verdict) {
    if (!verdict.fault)
        return {};
    // The gateway codes 0x0A and 0x0B become their own statuses, and their code is dropped (left
    // at 0). Any other exception keeps its code.
    if (verdict.fault == ReplyFault::Exception && verdict.exceptionCode == kExceptionGatewayPathUnavailable)
        return {ReplyStatus::GatewayNoPath};
    if (verdict.fault == ReplyFault::Exception && verdict.exceptionCode == kExceptionGatewayTargetNoResponse)
        return {ReplyStatus::GatewayNoReply};
    return {replyStatusOf(*verdict.fault), verdict.exceptionCode};
}

QString replyStatusToken(const ReplyOutcome& outcome) {
    // Exception is the one status missing from kNames, because its token depends on its code.
    if (outcome.status == ReplyStatus::Exception)
        return kException.toString() + FormatHex(outcome.exceptionCode);
    for (const Named& named : kNames)
        if (named.status == outcome.status)
            return QString::fromUtf16(named.token);
    // Every other status is in kNames, so this empty result appears only for a value outside the
    // enum.
    return {};
}

std::optional<ReplyOutcome> parseReplyStatus(QStringView text) {
    // Current tokens are checked first, then the older spellings, then both exception prefixes. An
    // exception prefix whose code is not two hex digits falls through and ends with nothing.
    for (const Named& named : kNames)
        if (text == QStringView(named.token))
            return ReplyOutcome{named.status};
    for (const Named& named : kOldNames)
        if (text == QStringView(named.token))
            return ReplyOutcome{named.status};
    for (const QStringView prefix : {kException, kOldException})
        if (text.startsWith(prefix))
            if (const auto code = hexByte(text.mid(prefix.size())))
                return ReplyOutcome{ReplyStatus::Exception, *code};
    // For example, "other address 05" gives OtherAddress without its address, which
    // replyAddressOfOldSpelling recovers. "other address" with no digits matches nothing.
    if (replyAddressOfOldSpelling(text))
        return ReplyOutcome{ReplyStatus::OtherAddress};
    return std::nullopt;
}

std::optional<quint8> replyAddressOfOldSpelling(QStringView text) {
    if (!text.startsWith(kOldOtherAddress))
        return std::nullopt;
    // The prefix ends in a blank, so the two hex digits must follow it directly.
    return hexByte(text.mid(kOldOtherAddress.size()));
}
