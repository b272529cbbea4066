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
    void requestWritten(qint16 cmdMode, const QByteArray& frame);
    void replyRead(qint16 cmdMode, const QByteArray& reply);
};
