// SPDX-License-Identifier: GPL-3.0-or-later
#include "verdict/exchange_verdict.h"

#include "exchange/exchange_tracker.h"
#include "exchange/reply_texts.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "module/hex_text.h"

#include <QLabel>

namespace {

// The verdict's words, in the window's language, around the window's words for a reply.
const QString kLatest = QStringLiteral("最近一次通讯：%1");
const QString kNotModuleRequest =
    QStringLiteral("最近一次通讯：请求不是本模块的命令（功能码 %1），应答无法判断");
const QString kRequestLine = QStringLiteral("请求：%1");
const QString kReplyLine = QStringLiteral("应答：%1");
// Bytes after the judgement (a late reply, noise): shown below, judged no more.
const QString kLate = QStringLiteral("；判定后又收到 %1 字节");
const QString kNoBytes = QStringLiteral("（无）");
const QString kNotSent = QStringLiteral("最近一次请求未发出：串口未打开");

QString hexBytes(const QByteArray& bytes) {
    return bytes.isEmpty() ? kNoBytes : requestHexText(bytes).trimmed();
}

QString verdictText(const LastExchange& exchange) {
    const QString verdict =
        exchange.outcome
            ? kLatest.arg(replyStatusText(*exchange.outcome, exchange.particulars(), ReplyWording::Full))
            : kNotModuleRequest.arg(FormatHex(requestFunction(exchange.request.request)));
    const QString late = exchange.lateBytes() > 0 ? kLate.arg(exchange.lateBytes()) : QString();
    return verdict + late + u'\n' + kRequestLine.arg(hexBytes(exchange.request.bytes)) + u'\n' +
           kReplyLine.arg(hexBytes(exchange.reply()));
}

} // namespace

ExchangeVerdict::ExchangeVerdict(Form& form, ExchangeTracker& tracker) : form_(form), tracker_(tracker) {
    QObject::connect(&tracker_, &ExchangeTracker::judged, &context_,
                     [this](const LastExchange& exchange) { show(exchange); });
    QObject::connect(&tracker_, &ExchangeTracker::notSent, &context_, [this] { showNotSent(); });
    ticks_.setInterval(kRefreshMs);
    // The time counted from what the tracker holds: a look at every tick could change the
    // driver's settings while the reply comes in.
    QObject::connect(&ticks_, &QTimer::timeout, &context_, [this] {
        if (const std::optional<LastExchange>& last = tracker_.last())
            show(*last);
    });
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        refreshBeforeToolTip(image, &context_, [this] { refresh(); });
}

void ExchangeVerdict::refresh() {
    tracker_.look();
}

void ExchangeVerdict::showNotSent() {
    const std::optional<LastExchange>& last = tracker_.last();
    notSentAfter_ = last ? last->number : 0;
    ticks_.stop();
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        setToolTipNote(image, ToolTipNote::Upper, kNotSent);
}

void ExchangeVerdict::show(const LastExchange& exchange) {
    // A request that did not go out is the latest until another goes out.
    if (notSentAfter_) {
        if (exchange.number <= *notSentAfter_)
            return;
        notSentAfter_.reset();
    }
    // Counting the time while more may come, no longer once the reply is whole or cannot come.
    const bool awaited = exchange.awaited();
    if (awaited && !ticks_.isActive())
        ticks_.start();
    else if (!awaited && ticks_.isActive())
        ticks_.stop();
    const QString note = verdictText(exchange);
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        setToolTipNote(image, ToolTipNote::Upper, note);
}
