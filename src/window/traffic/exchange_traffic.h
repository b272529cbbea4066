// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/traffic_row.h"

#include <QObject>
#include <functional>

class ExchangeTracker;
struct LastExchange;

// The window's exchanges as traffic rows: the request when it is written, and the reply with the
// tracker's judgement of it, at the moment that is made and with the bytes it saw.
class ExchangeTraffic : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // ms since the epoch

    explicit ExchangeTraffic(ExchangeTracker& tracker, Clock clock = {}, QObject* parent = nullptr);

signals:
    void traffic(const TrafficRow& row);

private:
    void judged(const LastExchange& exchange);
    void decided(const LastExchange& exchange);

    Clock clock_;
    quint64 requested_ = 0; // the last exchange whose request row went out
    quint64 replied_ = 0;   // the last exchange whose reply row went out
};
