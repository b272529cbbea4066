// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/answers.h"

#include "module/hex_text.h"

namespace {

QString faultStatus(const ReplyVerdict& verdict) {
    if (!verdict.fault)
        return QStringLiteral("bad");
    switch (*verdict.fault) {
    case ReplyFault::CutShort:
        return QStringLiteral("short");
    case ReplyFault::TooLong:
        return QStringLiteral("long");
    case ReplyFault::CrcWrong:
        return QStringLiteral("crc");
    case ReplyFault::OtherAddress:
        return QStringLiteral("other-address");
    case ReplyFault::OtherFunction:
        return QStringLiteral("other-function");
    case ReplyFault::Exception:
        return QStringLiteral("exception-") + FormatHex(verdict.exceptionCode);
    case ReplyFault::Malformed:
        return QStringLiteral("malformed");
    case ReplyFault::EchoDiffers:
        return QStringLiteral("echo-differs");
    }
    return QStringLiteral("bad");
}

} // namespace

Answer answerOf(const ClientAnswer<ModuleReply>& answer, const QString& linkError) {
    Answer out;
    switch (answer.error) {
    case ClientError::None:
        out.reply = answer.value;
        return out;
    case ClientError::Timeout:
        out.status = QStringLiteral("timeout");
        out.severity = ExitStatus::NoAnswer;
        return out;
    case ClientError::BadReply:
        out.status = faultStatus(answer.verdict);
        out.severity = ExitStatus::BadAnswer;
        return out;
    case ClientError::NotOpen:
    case ClientError::WriteFailed:
    case ClientError::LinkLost:
    case ClientError::Cancelled:
        out.status = QStringLiteral("port-lost");
        out.severity = ExitStatus::PortUnavailable;
        out.detail = linkError.isEmpty() ? QString::fromLatin1(clientErrorName(answer.error)) : linkError;
        return out;
    }
    return out;
}

ExitStatus worse(ExitStatus a, ExitStatus b) {
    const auto rank = [](ExitStatus s) {
        switch (s) {
        case ExitStatus::Ok:
            return 0;
        case ExitStatus::NoAnswer:
            return 1;
        case ExitStatus::BadAnswer:
            return 2;
        default:
            return 3;
        }
    };
    return rank(b) > rank(a) ? b : a;
}
