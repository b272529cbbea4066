// SPDX-License-Identifier: GPL-3.0-or-later
#include "verdict/exchange_verdict.h"

#include "exchange/exchange_tap.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "link/serial_link.h"
#include "module/hex_text.h"
#include "module/protocol.h"
#include "module/replies.h"

#include <QLabel>

namespace {

// The verdict's words, in the window's language.
const QString kGood = QStringLiteral("最近一次通讯：应答正确");
const QString kCrcWrong = QStringLiteral("最近一次通讯：应答 CRC 校验错误，数值不可信");
const QString kOtherAddress = QStringLiteral("最近一次通讯：应答来自另一模块（地址 %1，应为 %2）");
const QString kOtherFunction = QStringLiteral("最近一次通讯：应答的功能码 %1 不是请求的 %2");
const QString kException = QStringLiteral("最近一次通讯：模块拒绝了请求，异常码 %1：%2");
const QString kCutShort =
    QStringLiteral("最近一次通讯：应答不完整，收到 %1 字节，应为 %2 字节（已等待 %3 ms）");
const QString kTooLong = QStringLiteral("最近一次通讯：应答过长，收到 %1 字节，应为 %2 字节");
const QString kMalformed =
    QStringLiteral("最近一次通讯：应答的长度、CRC、地址和功能码都对，内容却不是该请求的应答");
const QString kEchoDiffers = QStringLiteral("最近一次通讯：模块回显的序列号与写入的不同");
const QString kSilence = QStringLiteral("最近一次通讯：无应答，已等待 %1 ms");
const QString kSilenceClosed = QStringLiteral("最近一次通讯：无应答，等待 %1 ms 后串口已关闭");
const QString kNotModuleRequest =
    QStringLiteral("最近一次通讯：请求不是本模块的命令（功能码 %1），应答无法判断");
const QString kRequestLine = QStringLiteral("请求：%1");
const QString kReplyLine = QStringLiteral("应答：%1");
const QString kNoBytes = QStringLiteral("（无）");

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

QString hexBytes(const QByteArray& bytes) {
    return bytes.isEmpty() ? kNoBytes : requestHexText(bytes).trimmed();
}

QString hexByte(quint8 byte) {
    return FormatHex(byte);
}

} // namespace

ExchangeVerdict::ExchangeVerdict(Form& form, SerialLink& link, ExchangeTap& tap) : form_(form), link_(link) {
    QObject::connect(&tap, &ExchangeTap::requestWritten, &context_,
                     [this](qint16, const QByteArray& frame) { requestWritten(frame); });
    QObject::connect(&tap, &ExchangeTap::replyRead, &context_,
                     [this](qint16, const QByteArray& reply) { replyRead(reply); });
    ticks_.setInterval(kRefreshMs);
    QObject::connect(&ticks_, &QTimer::timeout, &context_, [this] { refresh(); });
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        refreshBeforeToolTip(image, &context_, [this] { refresh(); });
}

void ExchangeVerdict::requestWritten(const QByteArray& frame) {
    frame_ = frame;
    // The window's sensor search carries a ninth byte the module does not read.
    const int length = requestFrameLength(frame);
    request_ = readRequest(length > 0 && length < frame.size() ? frame.first(length) : frame).request;
    read_.clear();
    stoppedAt_ = -1;
    since_.start();
    show(false);
}

void ExchangeVerdict::replyRead(const QByteArray& reply) {
    if (frame_.isEmpty())
        return;
    read_ += reply;
    show(false);
}

void ExchangeVerdict::settle(bool awaited) {
    if (awaited && !ticks_.isActive())
        ticks_.start();
    else if (!awaited && ticks_.isActive())
        ticks_.stop();
}

QString ExchangeVerdict::verdictText(bool look) {
    if (frame_.isEmpty())
        return {};
    const QString requestLine = kRequestLine.arg(hexBytes(frame_));

    // What the window read, and what waits behind it; a look, nothing is taken.
    const QByteArray reply = look ? read_ + link_.waitingInput() : read_;
    const qint64 elapsed = stoppedAt_ >= 0 ? stoppedAt_ : since_.elapsed();
    if (!link_.portOpen() && stoppedAt_ < 0)
        stoppedAt_ = elapsed;
    const bool closed = stoppedAt_ >= 0;

    QString verdict;
    bool awaited = false;
    if (reply.isEmpty()) {
        verdict = (closed ? kSilenceClosed : kSilence).arg(elapsed);
        awaited = !closed;
    } else if (!request_ && frame_.size() > kFunctionOffset) {
        // A function code the module lacks: it refuses it, and that much can be told.
        const quint8 function = quint8(frame_.at(kFunctionOffset));
        const ReplyVerdict reading =
            checkReply(ExpectedReply{quint8(frame_.at(kAddressOffset)), false, function, 0, {}}, reply);
        verdict =
            reading.fault == ReplyFault::Exception
                ? kException.arg(hexByte(reading.exceptionCode), exceptionMeaning(reading.exceptionCode))
                : kNotModuleRequest.arg(hexByte(function));
    } else if (request_) {
        const ExpectedReply expected = expectedReply(*request_);
        const ReplyVerdict reading = readReply(*request_, reply).verdict;
        if (reading.ok()) {
            verdict = kGood;
        } else {
            switch (*reading.fault) {
            case ReplyFault::CutShort:
                verdict = kCutShort.arg(reply.size()).arg(replyFrameLength(expected, reply)).arg(elapsed);
                awaited = !closed;
                break;
            case ReplyFault::TooLong:
                verdict = kTooLong.arg(reply.size()).arg(replyFrameLength(expected, reply));
                break;
            case ReplyFault::CrcWrong:
                verdict = kCrcWrong;
                break;
            case ReplyFault::OtherAddress:
                verdict = kOtherAddress.arg(int(quint8(reply.at(kAddressOffset)))).arg(int(expected.address));
                break;
            case ReplyFault::OtherFunction:
                verdict = kOtherFunction.arg(hexByte(quint8(reply.at(kFunctionOffset))),
                                             hexByte(expected.function));
                break;
            case ReplyFault::Exception:
                verdict =
                    kException.arg(hexByte(reading.exceptionCode), exceptionMeaning(reading.exceptionCode));
                break;
            case ReplyFault::Malformed:
                verdict = kMalformed;
                break;
            case ReplyFault::EchoDiffers:
                verdict = kEchoDiffers;
                break;
            }
        }
    }
    settle(awaited);
    return verdict + u'\n' + requestLine + u'\n' + kReplyLine.arg(hexBytes(reply));
}

void ExchangeVerdict::refresh() {
    show(true);
}

void ExchangeVerdict::show(bool look) {
    const QString note = verdictText(look);
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        setToolTipNote(image, ToolTipNote::Upper, note);
}
