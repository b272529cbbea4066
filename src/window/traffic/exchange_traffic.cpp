// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/exchange_traffic.h"

#include "exchange/exchange_tracker.h"

#include <QDateTime>

ExchangeTraffic::ExchangeTraffic(ExchangeTracker& tracker, Clock clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch)) {
    // An exchange begun before we watched is none of ours.
    if (const std::optional<LastExchange>& last = tracker.last()) {
        requested_ = last->number;
        replied_ = last->number;
    }
    connect(&tracker, &ExchangeTracker::judged, this, &ExchangeTraffic::judged);
}

void ExchangeTraffic::judged(const LastExchange& exchange) {
    const quint8 address = requestAddress(exchange.request.request);
    if (exchange.number != requested_) {
        requested_ = exchange.number;
        TrafficRow request;
        request.atMs = clock_() - exchange.since.elapsed();
        request.address = address;
        request.bytes = exchange.request.bytes;
        emit traffic(request);
    }
    if (exchange.number == replied_ || exchange.awaited())
        return;
    replied_ = exchange.number;
    TrafficRow reply;
    reply.atMs = clock_();
    reply.direction = TrafficDirection::Reply;
    reply.address = address;
    reply.bytes = exchange.reply();
    reply.outcome = exchange.outcome;
    reply.replyMs = exchange.elapsedMs();
    emit traffic(reply);
}
