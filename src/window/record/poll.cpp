// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll.h"

#include "module/hex_text.h"

QString statusText(const Poll& poll) {
    switch (poll.outcome.status) {
    case ReplyStatus::Ok:
        return QStringLiteral("正常");
    case ReplyStatus::CrcWrong:
        return QStringLiteral("CRC 校验错误");
    case ReplyStatus::OtherAddress:
        return QStringLiteral("其他地址的应答（地址 %1）").arg(poll.replyAddress);
    case ReplyStatus::OtherFunction:
        return QStringLiteral("功能码不符");
    case ReplyStatus::Exception:
        return QStringLiteral("异常应答，代码 %1").arg(FormatHex(poll.outcome.exceptionCode));
    case ReplyStatus::CutShort:
        return QStringLiteral("应答不完整");
    case ReplyStatus::TooLong:
        return QStringLiteral("应答过长");
    case ReplyStatus::Malformed:
        return QStringLiteral("应答格式不符");
    case ReplyStatus::NoReply:
        return QStringLiteral("%1 ms 内无应答").arg(poll.waitedMs);
    case ReplyStatus::EchoDiffers:
    case ReplyStatus::NotOpen:
    case ReplyStatus::WriteFailed:
    case ReplyStatus::PortLost:
    case ReplyStatus::LineBusy:
    case ReplyStatus::PortError:
    case ReplyStatus::Cancelled:
        break; // no register read of the window ends so
    }
    return {};
}
