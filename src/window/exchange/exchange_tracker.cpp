// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_tracker.h"

#include "exchange/exchange_tap.h"
#include "link/serial_link.h"
#include "module/line_time.h"
#include "module/protocol.h"

#include <algorithm>
#include <limits>

namespace {

// The slowest rate the window offers: a port that names none is given the longest wait.
constexpr qint32 kSlowestRate = 9600;

} // namespace

ReplyParticulars LastExchange::particulars() const {
    const QByteArray bytes = reply();
    const ExpectedReply expected = expectedReply(request);
    ReplyParticulars particulars;
    // What the judgement saw: bytes that came after it are no part of the reply it judged.
    const qint64 judged = awaited() ? received() : judgedBytes;
    particulars.received = int(std::min<qint64>(judged, std::numeric_limits<int>::max()));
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
    deadline_.setSingleShot(true);
    // Not a moment early: a coarse timer may fire a twentieth of its interval before it.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &ExchangeTracker::deadlinePassed);
    connect(&tap, &ExchangeTap::inputDiscarding, this, &ExchangeTracker::inputDiscarding);
    connect(&tap, &ExchangeTap::requestWritten, this, &ExchangeTracker::requestWritten);
    connect(&tap, &ExchangeTap::replyRead, this, &ExchangeTracker::replyRead);
    connect(&tap, &ExchangeTap::requestNotSent, this, &ExchangeTracker::notSent);
    connect(&link, &SerialLink::bytesWaiting, this, &ExchangeTracker::bytesArrived);
}

qint64 ExchangeTracker::deadlineMs(const RequestFrame& request) const {
    const qint32 rate = link_.baudRate() > 0 ? link_.baudRate() : kSlowestRate;
    return replyTimeout(request.bytes.size(), expectedReply(request).length, rate).count();
}

void ExchangeTracker::requestWritten(const RequestFrame& request) {
    // Whoever writes without discarding first ends the exchange before all the same.
    end();
    LastExchange exchange;
    exchange.number = ++written_;
    exchange.request = request;
    exchange.since.start();
    last_ = std::move(exchange);
    deadline_.start(int(std::min<qint64>(deadlineMs(request), std::numeric_limits<int>::max())));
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

void ExchangeTracker::bytesArrived(const QByteArray& waiting) {
    // Short of the window's threshold: an exception is whole here, and is judged when it comes.
    if (!last_ || last_->over || !last_->awaited())
        return;
    last_->waiting = waiting;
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

void ExchangeTracker::deadlinePassed() {
    if (!last_ || !last_->awaited())
        return;
    // The window's threshold was not reached in time: what waits short of it is the reply.
    if (!last_->over && link_.portOpen())
        last_->waiting = link_.waitingInput();
    judge(true);
}

void ExchangeTracker::end() {
    if (!last_ || last_->over)
        return;
    last_->over = true;
    judge();
}

void ExchangeTracker::judge(bool atDeadline) {
    LastExchange& exchange = *last_;
    if (!exchange.awaited()) {
        // Judged already: only what has come since is news.
        emit judged(exchange);
        return;
    }
    exchange.portGone = !link_.portOpen();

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

    // Nothing, or a reply still coming in, may yet change; anything else is what came back.
    const bool cutShort = exchange.outcome && exchange.outcome->status == ReplyStatus::CutShort;
    const bool settled = atDeadline || exchange.over || exchange.portGone || (!reply.isEmpty() && !cutShort);
    if (settled) {
        exchange.judgedMs = exchange.since.elapsed();
        exchange.judgedBytes = exchange.received();
        deadline_.stop();
    }
    emit judged(exchange);
    if (settled)
        emit decided(exchange);
}
