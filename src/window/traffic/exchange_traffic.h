// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/traffic_row.h"

#include <QObject>
#include <functional>

class ExchangeTracker;
struct LastExchange;

// The window's exchanges as traffic rows: the request when it is written, and the reply once
// the tracker's judgement of it can no longer wait for more (a whole reply, an exception, a
// spoilt one; a silence or a reply cut short once nothing more can come for it).
class ExchangeTraffic : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // ms since the epoch

    explicit ExchangeTraffic(ExchangeTracker& tracker, Clock clock = {}, QObject* parent = nullptr);

signals:
    void traffic(const TrafficRow& row);

private:
    void judged(const LastExchange& exchange);

    Clock clock_;
    quint64 requested_ = 0; // the last exchange whose request row went out
    quint64 replied_ = 0;   // the last exchange whose reply row went out
};
