// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll.h"

#include "module/hex_text.h"

QString statusToken(const Poll& poll) {
    switch (poll.status) {
    case PollStatus::Good:
        return QStringLiteral("ok");
    case PollStatus::CrcWrong:
        return QStringLiteral("crc error");
    case PollStatus::OtherAddress:
        return QStringLiteral("other address ") + FormatHex(poll.replyAddress);
    case PollStatus::OtherFunction:
        return QStringLiteral("other function");
    case PollStatus::Exception:
        return QStringLiteral("exception ") + FormatHex(poll.exceptionCode);
    case PollStatus::CutShort:
        return QStringLiteral("cut short");
    case PollStatus::TooLong:
        return QStringLiteral("too long");
    case PollStatus::Malformed:
        return QStringLiteral("malformed");
    case PollStatus::NoReply:
        return QStringLiteral("no reply");
    }
    return {};
}

QString statusText(const Poll& poll) {
    switch (poll.status) {
    case PollStatus::Good:
        return QStringLiteral("正常");
    case PollStatus::CrcWrong:
        return QStringLiteral("CRC 校验错误");
    case PollStatus::OtherAddress:
        return QStringLiteral("其他地址的应答（地址 %1）").arg(poll.replyAddress);
    case PollStatus::OtherFunction:
        return QStringLiteral("功能码不符");
    case PollStatus::Exception:
        return QStringLiteral("异常应答，代码 %1").arg(FormatHex(poll.exceptionCode));
    case PollStatus::CutShort:
        return QStringLiteral("应答不完整");
    case PollStatus::TooLong:
        return QStringLiteral("应答过长");
    case PollStatus::Malformed:
        return QStringLiteral("应答格式不符");
    case PollStatus::NoReply:
        return QStringLiteral("%1 ms 内无应答").arg(poll.waitedMs);
    }
    return {};
}
