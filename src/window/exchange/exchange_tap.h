// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/request_frames.h"

#include <QByteArray>
#include <QObject>

// What the window wrote and read, for whoever watches without taking part: each request handed
// to the open port, as the value the feature built, and each reply the reception read, as read.
// Listeners change nothing.
class ExchangeTap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A request is about to discard what waits unread on the line: the last chance to look at
    // a reply the window did not take (one shorter than it waits for, an exception).
    void inputDiscarding();
    void requestWritten(const RequestFrame& request);
    // A request the window meant to send found the port closed: nothing went out.
    void requestNotSent();
    void replyRead(const QByteArray& reply);
};
