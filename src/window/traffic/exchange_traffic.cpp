// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/exchange_traffic.h"

#include "exchange/exchange_tracker.h"

#include <QDateTime>

// Without a clock given, rows are stamped with the wall clock in milliseconds since the epoch.
ExchangeTraffic::ExchangeTraffic(ExchangeTracker& tracker, Clock clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch)) {
    // An exchange begun before we watched is none of ours.
    if (const std::optional<LastExchange>& last = tracker.last()) {
        // Both marks start at that exchange's number, so further signals about it produce no row.
        requested_ = last->number;
        replied_ = last->number;
    }
    connect(&tracker, &ExchangeTracker::judged, this, &ExchangeTraffic::judged);
    connect(&tracker, &ExchangeTracker::decided, this, &ExchangeTraffic::decided);
}

void ExchangeTraffic::judged(const LastExchange& exchange) {
    // A number already seen means its request row went out, so each exchange yields at most one
    // request row.
    if (exchange.number == requested_)
        return;
    requested_ = exchange.number;
    TrafficRow request;
    // The request is back-dated to when it began: clock 10 000 with 40 ms elapsed gives 9 960.
    request.atMs = clock_() - exchange.since.elapsed();
    request.address = requestAddress(exchange.request.request);
    request.bytes = exchange.request.bytes;
    emit traffic(request);
}

void ExchangeTraffic::decided(const LastExchange& exchange) {
    // Like judged(): one reply row per exchange number, however often it is decided.
    if (exchange.number == replied_)
        return;
    replied_ = exchange.number;
    TrafficRow reply;
    // Unlike the request, the reply is stamped at the moment of the decision.
    reply.atMs = clock_();
    reply.direction = TrafficDirection::Reply;
    reply.address = requestAddress(exchange.request.request);
    reply.bytes = exchange.reply(); // what the judgement saw
    reply.outcome = exchange.outcome;
    reply.replyMs = exchange.elapsedMs();
    emit traffic(reply);
}
