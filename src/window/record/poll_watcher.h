// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/requests.h"
#include "record/poll.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class ExchangeTap;

// Pairs the window's register reads with what came back and checks each reply: every reply
// read becomes a poll with its verdict. A reply the window never took (shorter than it waits
// for: an exception, a reply cut short) is looked at where it waits when the next request is
// about to discard it; a request with nothing back by then becomes a poll with the status NoReply.
class PollWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // What waits unread on the line, taking nothing.
    using Look = std::function<QByteArray()>;

    explicit PollWatcher(ExchangeTap& tap, Clock clock = {}, Look look = {}, QObject* parent = nullptr);

    void inputDiscarding();
    void requestWritten(qint16 cmdMode, const QByteArray& frame);
    void replyRead(qint16 cmdMode, const QByteArray& reply);

    // When the register read now waiting for its reply went out; nothing when none waits.
    std::optional<QDateTime> waitingSince() const;
    QDateTime now() const { return clock_(); }

signals:
    void polled(const Poll& poll);

private:
    struct Pending {
        RegisterReadRequest request;
        QDateTime sent;
        bool answered = false;
    };
    void judge(const QByteArray& reply);

    Clock clock_;
    Look look_;
    std::optional<Pending> pending_;
};
