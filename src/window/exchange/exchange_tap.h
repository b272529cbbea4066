// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

// What the window wrote and read, for companions that watch without taking part: they see
// each frame handed to the open port and each reply the reception read, with the CmdMode of
// the request, and change nothing.
class ExchangeTap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A request is about to discard what waits unread on the line: the last chance to look at
    // a reply the window did not take (one shorter than it waits for, an exception).
    void inputDiscarding();
    void requestWritten(qint16 cmdMode, const QByteArray& frame);
    void replyRead(qint16 cmdMode, const QByteArray& reply);
};
