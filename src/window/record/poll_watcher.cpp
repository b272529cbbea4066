// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll_watcher.h"

#include "exchange/exchange_tap.h"
#include "exchange/request_frames.h"
#include "module/replies.h"

PollWatcher::PollWatcher(ExchangeTap& tap, Clock clock, Look look, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime)),
      look_(std::move(look)) {
    connect(&tap, &ExchangeTap::inputDiscarding, this, &PollWatcher::inputDiscarding);
    connect(&tap, &ExchangeTap::requestWritten, this, &PollWatcher::requestWritten);
    connect(&tap, &ExchangeTap::replyRead, this, &PollWatcher::replyRead);
}

void PollWatcher::requestWritten(qint16 cmdMode, const QByteArray& frame) {
    const QDateTime now = clock_();
    if (pending_ && !pending_->answered) {
        Poll poll;
        poll.time = now;
        poll.address = pending_->request.address;
        poll.firstRegister = pending_->request.start;
        poll.registerCount = pending_->request.count;
        poll.outcome = ReplyOutcome{ReplyStatus::NoReply};
        poll.waitedMs = pending_->sent.msecsTo(now);
        pending_.reset();
        emit polled(poll);
    }
    pending_.reset();
    if (cmdMode != CmdModeRegisterRead)
        return;
    const RequestReading reading = readRequest(frame);
    if (reading.request)
        if (const auto* request = std::get_if<RegisterReadRequest>(&*reading.request))
            pending_ = Pending{*request, now, false};
}

void PollWatcher::inputDiscarding() {
    if (!pending_ || pending_->answered || !look_)
        return;
    const QByteArray waiting = look_();
    if (!waiting.isEmpty())
        judge(waiting);
}

void PollWatcher::replyRead(qint16 cmdMode, const QByteArray& reply) {
    // A reply whose request went out before we watched cannot be checked.
    if (cmdMode != CmdModeRegisterRead || !pending_)
        return;
    judge(reply);
}

void PollWatcher::judge(const QByteArray& reply) {
    pending_->answered = true;
    const RegisterReadRequest& request = pending_->request;
    ReplyResult<QList<quint16>> read =
        readRegisterReply(reply, request.address, request.function, request.count);
    Poll poll;
    poll.time = clock_();
    poll.address = request.address;
    poll.firstRegister = request.start;
    poll.registerCount = request.count;
    poll.replyAddress = reply.isEmpty() ? 0 : quint8(reply[0]);
    poll.outcome = replyOutcomeOf(read.verdict);
    if (read.ok() && read.value)
        poll.words.assign(read.value->begin(), read.value->end());
    else if (poll.ok())
        poll.outcome = ReplyOutcome{ReplyStatus::Malformed};
    emit polled(poll);
}

std::optional<QDateTime> PollWatcher::waitingSince() const {
    if (!pending_ || pending_->answered)
        return std::nullopt;
    return pending_->sent;
}
