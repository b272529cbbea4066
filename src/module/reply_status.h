// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_check.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// What became of one exchange with a module, named once for everything that writes it down:
// kr7300d's table, CSV and JSON, the recording's status column, the monitor's payloads. The
// tokens are for scripts: lower case, no blanks, stable.
enum class ReplyStatus {
    Ok,            // "ok"
    NoReply,       // "no-reply": nothing came back in time
    CutShort,      // "short"
    TooLong,       // "too-long"
    CrcWrong,      // "crc"
    OtherAddress,  // "other-address": the address that answered is a detail of its own
    OtherFunction, // "other-function"
    Exception,     // "exception-02": the module refused, with its code
    Malformed,     // "malformed"
    EchoDiffers,   // "echo-differs": a write's echo says the module stored something else
    NotOpen,       // "not-open": nothing was written
    WriteFailed,   // "write-failed"
    PortLost,      // "port-lost": the port went away while waiting
    LineBusy,      // "line-busy": the line never fell quiet for the request, nor gave a good reply
    PortError,     // "port-error": the port stayed open but reading or writing on it kept failing
    Cancelled,     // "cancelled": ended before an answer came (Ctrl-C, stop)
    // A Modbus TCP gateway's own exceptions, about the module behind it rather than from it:
    GatewayNoPath,  // "gateway-no-path": 0x0A, the gateway has no path to that address
    GatewayNoReply, // "gateway-no-reply": 0x0B, the module did not respond to the gateway
};

// A status with the exception's code where it is one.
struct ReplyOutcome {
    ReplyStatus status = ReplyStatus::Ok;
    quint8 exceptionCode = 0; // with ReplyStatus::Exception only
    bool operator==(const ReplyOutcome&) const = default;
};

ReplyStatus replyStatusOf(ReplyFault fault);
// Ok, or the verdict's fault with its exception code; a gateway's exceptions as their own statuses.
ReplyOutcome replyOutcomeOf(const ReplyVerdict& verdict);

// The token: "ok", "no-reply", "crc", "exception-02", ...
QString replyStatusToken(const ReplyOutcome& outcome);
inline QString replyStatusToken(ReplyStatus status) {
    return replyStatusToken(ReplyOutcome{status});
}

// A token read back; also the spellings recordings used before the vocabulary was one ("crc
// error", "exception 02", "no reply", "cut short", "too long", "other address 05", "other
// function"), so that older files still open. Nothing for a text that is none of them.
std::optional<ReplyOutcome> parseReplyStatus(QStringView text);
// The address that answered, which the older spelling "other address 05" carries in hex (the
// tokens of today leave it to a column of its own); nothing for any other text.
std::optional<quint8> replyAddressOfOldSpelling(QStringView text);
