// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/reply_texts.h"

#include "module/hex_text.h"
#include "module/protocol.h"

namespace {

// Gives the short words for an outcome, and an empty string for any status a register read of the
// window never ends with. For NoReply the wait is named, so a `waitedMs` of 120 reads as "120 ms
// 内无应答"; for OtherAddress the reply's own address is named.
QString briefText(const ReplyOutcome& outcome, const ReplyParticulars& particulars) {
    switch (outcome.status) {
    case ReplyStatus::Ok:
        return QStringLiteral("正常");
    case ReplyStatus::CrcWrong:
        return QStringLiteral("CRC 校验错误");
    case ReplyStatus::OtherAddress:
        return QStringLiteral("其他地址的应答（地址 %1）").arg(particulars.replyAddress);
    case ReplyStatus::OtherFunction:
        return QStringLiteral("功能码不符");
    case ReplyStatus::Exception:
        return QStringLiteral("异常应答，代码 %1").arg(FormatHex(outcome.exceptionCode));
    case ReplyStatus::GatewayNoPath:
        return QStringLiteral("网关：无通往该地址的路径（0A）");
    case ReplyStatus::GatewayNoReply:
        return QStringLiteral("网关：模块无应答（0B）");
    case ReplyStatus::CutShort:
        return QStringLiteral("应答不完整");
    case ReplyStatus::TooLong:
        return QStringLiteral("应答过长");
    case ReplyStatus::Malformed:
        return QStringLiteral("应答格式不符");
    case ReplyStatus::NoReply:
        return QStringLiteral("%1 ms 内无应答").arg(particulars.waitedMs);
    case ReplyStatus::EchoDiffers:
    case ReplyStatus::NotOpen:
    case ReplyStatus::WriteFailed:
    case ReplyStatus::PortLost:
    case ReplyStatus::LineBusy:
    case ReplyStatus::PortError:
    case ReplyStatus::Cancelled:
        break; // no register read of the window ends so
    }
    // Reached only by the statuses that break above, so their brief text is empty.
    return {};
}

// Gives the long words for an outcome. Most cases stand on their own, but CutShort and TooLong
// build on the brief words, so that both wordings name the fault the same way.
QString fullText(const ReplyOutcome& outcome, const ReplyParticulars& particulars) {
    // The counts follow the brief words where those already say it.
    const auto counts = [&] {
        return QStringLiteral("，收到 %1 字节，应为 %2 字节")
            .arg(particulars.received)
            .arg(particulars.expected);
    };
    switch (outcome.status) {
    case ReplyStatus::Ok:
        return QStringLiteral("应答正确");
    case ReplyStatus::CrcWrong:
        return QStringLiteral("应答 CRC 校验错误，数值不可信");
    case ReplyStatus::OtherAddress:
        return QStringLiteral("应答来自另一模块（地址 %1，应为 %2）")
            .arg(int(particulars.replyAddress))
            .arg(int(particulars.expectedAddress));
    case ReplyStatus::OtherFunction:
        return QStringLiteral("应答的功能码 %1 不是请求的 %2")
            .arg(FormatHex(particulars.replyFunction), FormatHex(particulars.expectedFunction));
    case ReplyStatus::Exception:
        return QStringLiteral("模块拒绝了请求，异常码 %1：%2")
            .arg(FormatHex(outcome.exceptionCode), exceptionMeaning(outcome.exceptionCode));
    case ReplyStatus::GatewayNoPath:
        return QStringLiteral("Modbus TCP 网关答复异常码 0A：它没有通往该地址的路径，模块未被询问");
    case ReplyStatus::GatewayNoReply:
        return QStringLiteral("Modbus TCP 网关答复异常码 0B：该地址的模块没有应答网关");
    case ReplyStatus::CutShort:
        // A cut-short reply also names how long the window waited for the rest. With the counts
        // above and 120 ms, the result is "应答不完整，收到 5 字节，应为 7 字节（已等待 120 ms）".
        return briefText(outcome, particulars) + counts() +
               QStringLiteral("（已等待 %1 ms）").arg(particulars.waitedMs);
    case ReplyStatus::TooLong:
        return briefText(outcome, particulars) + counts();
    case ReplyStatus::Malformed:
        return QStringLiteral("应答的长度、CRC、地址和功能码都对，内容却不是该请求的应答");
    // EchoDiffers has no brief words but does have full ones, so only the full wording names it.
    case ReplyStatus::EchoDiffers:
        return QStringLiteral("模块回显的序列号与写入的不同");
    case ReplyStatus::NoReply:
        // The port found closed changes only the words around the wait; the status stays NoReply.
        return (particulars.portClosed ? QStringLiteral("无应答，等待 %1 ms 后串口已关闭")
                                       : QStringLiteral("无应答，已等待 %1 ms"))
            .arg(particulars.waitedMs);
    case ReplyStatus::NotOpen:
    case ReplyStatus::WriteFailed:
    case ReplyStatus::PortLost:
    case ReplyStatus::LineBusy:
    case ReplyStatus::PortError:
    case ReplyStatus::Cancelled:
        break; // the window's exchanges end otherwise: a closed or lost port is a silence
    }
    // As in the brief wording, these statuses give an empty string.
    return {};
}

} // namespace

// Any wording other than Brief gets the full text.
QString replyStatusText(const ReplyOutcome& outcome, const ReplyParticulars& particulars,
                        ReplyWording wording) {
    return wording == ReplyWording::Brief ? briefText(outcome, particulars) : fullText(outcome, particulars);
}

// Only the four exception codes named here have their own meaning. Every other code, such as a
// gateway's 0A or 0B passed here, reads as undefined.
QString exceptionMeaning(quint8 code) {
    switch (code) {
    case kExceptionIllegalFunction:
        return QStringLiteral("非法功能码（模块不支持该功能）");
    case kExceptionIllegalDataAddress:
        return QStringLiteral("非法数据地址（寄存器或位置超出范围）");
    case kExceptionIllegalDataValue:
        return QStringLiteral("非法数据值");
    case kExceptionDeviceFailure:
        return QStringLiteral("模块故障");
    default:
        return QStringLiteral("未定义的异常码");
    }
}
