// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/poll.h"

#include <QDateTime>
#include <QObject>
#include <functional>

class ExchangeTracker;
struct LastExchange;

// The window's register reads as polls, one for each, made the moment the exchange is judged
// (ExchangeTracker::decided): a reply the window reads; one shorter than it waits for (an
// exception, a reply cut short) found waiting when its time on the line has passed; a silence
// then; or whatever the next request finds, when it comes sooner.
class PollWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit PollWatcher(ExchangeTracker& tracker, Clock clock = {}, QObject* parent = nullptr);

    // Whether a register read written is still waiting for its judgement.
    bool awaiting() const;
    QDateTime now() const { return clock_(); }

signals:
    void polled(const Poll& poll);

private:
    void decided(const LastExchange& exchange);

    ExchangeTracker& tracker_;
    Clock clock_;
};
