// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/poll.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class ExchangeTracker;
struct LastExchange;

// The window's register reads as polls, one for each: the exchange's judgement as soon as the
// window reads a reply, or when the next request ends it: then with what waited unread (shorter
// than the window waits for: an exception, a reply cut short), or the status NoReply.
class PollWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit PollWatcher(ExchangeTracker& tracker, Clock clock = {}, QObject* parent = nullptr);

    // How long the register read now waiting for its reply has waited; nothing when none waits.
    std::optional<qint64> waitingMs() const;
    QDateTime now() const { return clock_(); }

signals:
    void polled(const Poll& poll);

private:
    void judged(const LastExchange& exchange);

    ExchangeTracker& tracker_;
    Clock clock_;
    quint64 polled_ = 0; // the exchange that made the last poll
};
