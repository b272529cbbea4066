// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_tracker.h"

#include "exchange/exchange_tap.h"
#include "link/serial_link.h"
#include "module/protocol.h"

#include <algorithm>
#include <limits>

bool LastExchange::awaited() const {
    return !over && !portGone && (silent() || (outcome && outcome->status == ReplyStatus::CutShort));
}

ReplyParticulars LastExchange::particulars() const {
    const QByteArray bytes = reply();
    const ExpectedReply expected = expectedReply(request);
    ReplyParticulars particulars;
    particulars.received = int(std::min<qint64>(readTotal + waiting.size(), std::numeric_limits<int>::max()));
    particulars.expected = replyFrameLength(expected, bytes);
    particulars.replyAddress = bytes.isEmpty() ? 0 : quint8(bytes.at(kAddressOffset));
    particulars.expectedAddress = expected.address;
    particulars.replyFunction = bytes.size() > kFunctionOffset ? quint8(bytes.at(kFunctionOffset)) : 0;
    particulars.expectedFunction = expected.function;
    particulars.waitedMs = elapsedMs();
    particulars.portClosed = portGone;
    return particulars;
}

ExchangeTracker::ExchangeTracker(ExchangeTap& tap, SerialLink& link, QObject* parent)
    : QObject(parent), link_(link) {
    connect(&tap, &ExchangeTap::inputDiscarding, this, &ExchangeTracker::inputDiscarding);
    connect(&tap, &ExchangeTap::requestWritten, this, &ExchangeTracker::requestWritten);
    connect(&tap, &ExchangeTap::replyRead, this, &ExchangeTracker::replyRead);
    connect(&tap, &ExchangeTap::requestNotSent, this, &ExchangeTracker::notSent);
}

void ExchangeTracker::requestWritten(const RequestFrame& request) {
    // Whoever writes without discarding first ends the exchange before all the same.
    end();
    LastExchange exchange;
    exchange.number = ++written_;
    exchange.request = request;
    exchange.since.start();
    last_ = std::move(exchange);
    judge();
}

void ExchangeTracker::replyRead(const QByteArray& reply) {
    // Bytes read after the discard answer no request written.
    if (!last_ || last_->over)
        return;
    last_->readTotal += reply.size();
    if (last_->read.size() < LastExchange::kKeptBytes)
        last_->read += reply.first(std::min(reply.size(), LastExchange::kKeptBytes - last_->read.size()));
    // What a look saw waiting is part of what the window has now read.
    last_->waiting.clear();
    judge();
}

void ExchangeTracker::inputDiscarding() {
    if (!last_ || last_->over)
        return;
    // What the window did not take goes now: the last chance to see the reply it leaves.
    if (last_->awaited() && link_.portOpen())
        last_->waiting = link_.waitingInput();
    end();
}

void ExchangeTracker::look() {
    if (!last_)
        return;
    if (!last_->over && link_.portOpen())
        last_->waiting = link_.waitingInput();
    judge();
}

void ExchangeTracker::end() {
    if (!last_ || last_->over)
        return;
    last_->over = true;
    judge();
}

void ExchangeTracker::judge() {
    LastExchange& exchange = *last_;
    // The time stops once, at the port found closed or at the next request's discard.
    if (exchange.stoppedAtMs < 0) {
        exchange.portGone = !link_.portOpen();
        if (exchange.over || exchange.portGone)
            exchange.stoppedAtMs = exchange.since.elapsed();
    }

    const QByteArray reply = exchange.reply();
    exchange.value.reset();
    if (reply.isEmpty()) {
        exchange.outcome = ReplyOutcome{ReplyStatus::NoReply};
    } else if (!moduleHasRequest(exchange.request)) {
        // The module refuses a function it lacks; whatever else comes back says nothing.
        const ModuleRequest& request = exchange.request.request;
        const ReplyVerdict verdict =
            checkReply(ExpectedReply{requestAddress(request), false, requestFunction(request), 0, {}}, reply);
        exchange.outcome.reset();
        if (verdict.fault == ReplyFault::Exception)
            exchange.outcome = replyOutcomeOf(verdict);
    } else {
        ReplyResult<ModuleReply> reading = readReply(exchange.request.request, reply);
        exchange.outcome = replyOutcomeOf(reading.verdict);
        if (reading.ok())
            exchange.value = std::move(reading.value);
    }
    emit judged(exchange);
}
