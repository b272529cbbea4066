// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll_watcher.h"

#include "exchange/exchange_tracker.h"
#include "module/protocol.h"

namespace {

// The register read a poll is made of; nothing for another request or a function the module lacks.
const RegisterReadRequest* registerRead(const LastExchange& exchange) {
    // A request the module has no function for is not a poll, so it never reaches the record.
    if (!moduleHasRequest(exchange.request))
        return nullptr;
    return std::get_if<RegisterReadRequest>(&exchange.request.request);
}

} // namespace

// Without a clock it uses the wall clock. Every poll's time and now() come from this one function.
PollWatcher::PollWatcher(ExchangeTracker& tracker, Clock clock, QObject* parent)
    : QObject(parent), tracker_(tracker),
      clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime)) {
    connect(&tracker_, &ExchangeTracker::decided, this, &PollWatcher::decided);
}

// Makes one Poll from each judged register read, times it at the judgement, and emits it. Other
// exchanges pass by.
void PollWatcher::decided(const LastExchange& exchange) {
    const RegisterReadRequest* request = registerRead(exchange);
    if (!request)
        return;

    Poll poll;
    poll.time = clock_(); // the judgement is made now
    poll.waitedMs = exchange.elapsedMs();
    poll.address = request->address;
    poll.firstRegister = request->start;
    poll.registerCount = request->count;
    // A silence has no reply bytes to read an address from, so it keeps replyAddress 0 and no
    // words.
    if (exchange.silent()) {
        poll.outcome = ReplyOutcome{ReplyStatus::NoReply};
    } else {
        // A reply without an outcome counts as malformed. An Ok reply that carried no register
        // values becomes Malformed too, so an ok() poll here always has its words.
        poll.outcome = exchange.outcome.value_or(ReplyOutcome{ReplyStatus::Malformed});
        // The address byte the reply carries is kept whatever the status; statusText names it for
        // OtherAddress.
        poll.replyAddress = quint8(exchange.reply().at(kAddressOffset));
        const auto* reply = exchange.value ? std::get_if<RegisterReply>(&*exchange.value) : nullptr;
        if (reply)
            poll.words.assign(reply->words.begin(), reply->words.end());
        else if (poll.ok())
            poll.outcome = ReplyOutcome{ReplyStatus::Malformed};
    }
    emit polled(poll);
}

// True only while the tracker's latest exchange is a register read still awaited; any other
// pending request does not count.
bool PollWatcher::awaiting() const {
    const std::optional<LastExchange>& last = tracker_.last();
    return last && last->awaited() && registerRead(*last);
}
