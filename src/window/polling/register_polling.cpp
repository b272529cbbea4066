// SPDX-License-Identifier: GPL-3.0-or-later
#include "polling/register_polling.h"

#include "exchange/box_texts.h"
#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "link/serial_link.h"
#include "module/numbers.h"
#include "module/protocol.h"
#include "module/temperature.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Every text the engineer sees from the register query.
const QString kBadFunctionCode = QStringLiteral("你输入的功能码格式有误!");
const QString kBadStartId = QStringLiteral("你输入的起始地址格式有误!");
const QString kDataLengthRange = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");
const QString kPortNotOpen = QStringLiteral("打开串口出错，请确定串口是否已被占用");
// The text for a non-numeric interval names 100 although 50 is accepted; it is kept as users know it.
const QString kIntervalNotNumber = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
const QString kIntervalRange = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");

// Below the counters' own tooltips: what they count, which their captions do not say.
const QString kEventCounterCounts =
    QStringLiteral("不是误码数：每个串口事件加 1（每收到一次应答就是一个，连接中断也算），"
                   "读数中的每个 FFFF（该位置没有传感器）也加 1。“循环”时从 1 重新计数。");
const QString kPollCounterCounts =
    QStringLiteral("“循环”的查询次数：“循环”时置 1，此后每次定时查询加 1（超过 65535 后从 0 "
                   "重新计起）；“单次”不计。");

constexpr qint64 kMaxDataLength = 24;
constexpr qint64 kMinInterval = 50;
constexpr qint64 kMaxInterval = 60000;
constexpr qint64 kCounterWrapsAbove = 65535;
constexpr qint64 kLastBox = Form::kSensorRows - 1;

// Display position of the first word: start address s gives (s - 1) x 2, 0 gives 0, and a
// position past the last box starts over at 0. A box holding no number counts as 0.
qint64 firstDisplayIndex(const QString& startText) {
    const std::optional<qint64> start = integerPartOf(startText);
    if (!start || *start == 0)
        return 0;
    // A reply holds fewer than 2^15 words, so a start this far below 0 reaches no box either way;
    // clamping keeps the arithmetic from overflowing on absurd texts.
    constexpr qint64 kFar = qint64(1) << 20;
    const qint64 index = (std::clamp(*start, -kFar, kFar) - 1) * 2;
    return index > kLastBox ? 0 : index;
}

// The function code is rounded to the nearest whole number (halves to even), not cut down.
std::optional<quint8> functionCodeFromText(const QString& text) {
    const std::optional<double> number = numberFromText(text);
    if (!number)
        return std::nullopt;
    return byteFromInteger(roundHalfEven(*number));
}

// setText, which lays the box out again even for the text it holds: a steady temperature
// leaves the box alone when setText would change nothing else (cursor at the end, nothing
// selected, nothing to undo).
void showText(QLineEdit* box, const QString& text) {
    if (box->text() == text && box->cursorPosition() == text.size() && !box->hasSelectedText() &&
        !box->isUndoAvailable() && !box->isRedoAvailable() && !box->isModified())
        return;
    box->setText(text);
}

} // namespace

RegisterPolling::RegisterPolling(Form& form, SerialLink& link, Dialogs& dialogs, SendSequence& send,
                                 Reception& reception)
    : form_(form), link_(link), dialogs_(dialogs), send_(send) {
    reception.setHandler(CmdModeRegisterRead, [this](const QByteArray& reply) { registerReadReply(reply); });
    setToolTipNote(form_.lblErrCounter, ToolTipNote::Upper, kEventCounterCounts);
    setToolTipNote(form_.lblCounter, ToolTipNote::Upper, kPollCounterCounts);
}

void RegisterPolling::showMessage(const QString& text) {
    messageOpen_ = true;
    dialogs_.message(text);
    messageOpen_ = false;
}

void RegisterPolling::comDoOnceClick() {
    form_.PictureShow->show();
    form_.TXTSN->hide();

    if (!numberFromText(form_.txtStationID->text()))
        return showMessage(kBadDeviceAddressText);
    if (!numberFromText(form_.txtFunID->text()))
        return showMessage(kBadFunctionCode);
    if (!numberFromText(form_.txtDataLength->text()))
        return showMessage(kBadDataLengthText);
    if (!numberFromText(form_.txtStartID->text()))
        return showMessage(kBadStartId);
    const std::optional<qint64> count = integerPartOf(form_.txtDataLength->text());
    if (!count || *count < 1 || *count > kMaxDataLength)
        return showMessage(kDataLengthRange);

    form_.txtState->clear();
    for (QLineEdit* box : form_.txtValue)
        Form::setForeColor(box, kRed);

    if (link_.portOpen()) {
        // A value that passed the checks but does not fit its frame byte sends nothing; the
        // engineer is told which field it is, the first in frame order.
        const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
        if (!address)
            return showMessage(kBadDeviceAddressText);
        const std::optional<quint8> function = functionCodeFromText(form_.txtFunID->text());
        if (!function)
            return showMessage(kBadFunctionCode);
        const std::optional<quint8> start = byteFromText(form_.txtStartID->text());
        if (!start)
            return showMessage(kBadStartId);
        // The range check above leaves 1..24.
        const RequestFrame frame = registerReadFrame(*address, *function, *start, quint16(*count));
        replyLength_ = frame.threshold;
        send_.send(frame, SendSequence::Picture::Pending);
        return;
    }
    send_.tellNotSent();
    showMessage(kPortNotOpen);
    form_.bringToFront(form_.imgNotConnected);
    form_.state.PortReady = false;
}

void RegisterPolling::registerReadReply(const QByteArray& reply) {
    qint64 index = firstDisplayIndex(form_.txtStartID->text());
    // The number of words comes from the request, not from the reply's byte count. A reply cut
    // short shows its complete words only; the boxes it does not reach stay red.
    for (int k = kReplyDataOffset; k <= replyLength_ - kCrcLength - 1; k += 2, ++index) {
        const std::optional<quint16> word = replyWord(reply, k);
        if (!word)
            break;
        if (*word == kNoReadingWord)
            countEvent(form_);
        if (index < 0 || index > kLastBox)
            continue; // names no box, but still counted above and advanced
        QLineEdit* box = form_.txtValue[size_t(index)];
        showText(box, temperatureText(*word));
        Form::setForeColor(box, kBlack);
    }
}

void RegisterPolling::cmdOneMClick() {
    form_.PictureShow->show();
    form_.TXTSN->hide();
    form_.lblCounter->setText(QStringLiteral("1"));
    form_.state.EventCount = 1;
    form_.lblErrCounter->setText(QStringLiteral("1"));

    const std::optional<double> interval = numberFromText(form_.txtTimerSet->text());
    if (!interval)
        return showMessage(kIntervalNotNumber);
    const qint64 whole = integerPartOf(*interval);
    if (whole < kMinInterval || whole > kMaxInterval)
        return showMessage(kIntervalRange);
    // Halves go to the even neighbour: 1000.5 -> 1000, 60000.6 -> 60001.
    form_.Timer2->setInterval(int(roundHalfEven(*interval)));
    form_.Timer2->setEnabled(true);
}

void RegisterPolling::Timer2Tick() {
    if (messageOpen_)
        return;
    if (!numberFromText(form_.txtDataLength->text()))
        form_.txtDataLength->setText(QStringLiteral("1"));
    // The caption is only ever written here and by "循环", so it always holds a whole number.
    if (integerPartOf(form_.lblCounter->text()).value_or(0) > kCounterWrapsAbove)
        form_.lblCounter->setText(QStringLiteral("0"));
    if (!form_.state.PortReady)
        return;
    const qint64 polls = integerPartOf(form_.lblCounter->text()).value_or(0);
    form_.lblCounter->setText(shortestDecimalText(steppedInteger(polls, 1)));
    comDoOnceClick();
}

void RegisterPolling::cmdStopOnceClick() {
    form_.PictureShow->show();
    form_.Timer2->setEnabled(false);
    form_.TXTSN->hide();
}
