// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll_watcher.h"

#include "exchange/exchange_tracker.h"
#include "module/protocol.h"

namespace {

// The register read a poll is made of; nothing for another request or a function the module lacks.
const RegisterReadRequest* registerRead(const LastExchange& exchange) {
    if (!moduleHasRequest(exchange.request))
        return nullptr;
    return std::get_if<RegisterReadRequest>(&exchange.request.request);
}

} // namespace

PollWatcher::PollWatcher(ExchangeTracker& tracker, Clock clock, QObject* parent)
    : QObject(parent), tracker_(tracker),
      clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime)) {
    // An exchange that ended before we watched is no poll of ours.
    if (const std::optional<LastExchange>& last = tracker_.last(); last && last->over)
        polled_ = last->number;
    connect(&tracker_, &ExchangeTracker::judged, this, &PollWatcher::judged);
}

void PollWatcher::judged(const LastExchange& exchange) {
    if (exchange.number == polled_)
        return;
    const RegisterReadRequest* request = registerRead(exchange);
    // Until the window reads a reply or the next request ends the exchange, more may come.
    if (!request || (exchange.read.isEmpty() && !exchange.over))
        return;
    polled_ = exchange.number;

    Poll poll;
    poll.time = clock_();
    poll.address = request->address;
    poll.firstRegister = request->start;
    poll.registerCount = request->count;
    if (exchange.silent()) {
        poll.outcome = ReplyOutcome{ReplyStatus::NoReply};
        poll.waitedMs = exchange.elapsedMs();
    } else {
        poll.outcome = exchange.outcome.value_or(ReplyOutcome{ReplyStatus::Malformed});
        poll.replyAddress = quint8(exchange.reply().at(kAddressOffset));
        const auto* reply = exchange.value ? std::get_if<RegisterReply>(&*exchange.value) : nullptr;
        if (reply)
            poll.words.assign(reply->words.begin(), reply->words.end());
        else if (poll.ok())
            poll.outcome = ReplyOutcome{ReplyStatus::Malformed};
    }
    emit polled(poll);
}

std::optional<qint64> PollWatcher::waitingMs() const {
    const std::optional<LastExchange>& last = tracker_.last();
    if (!last || last->number == polled_ || !registerRead(*last))
        return std::nullopt;
    return last->elapsedMs();
}
