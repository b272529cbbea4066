// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The few calls on a connected stream socket that Qt's sockets do not offer; where the system
// has none, each says so and the caller goes Qt's way.

// The receive threshold: the system reports the socket readable only once this many bytes wait
// (end of stream and errors still at once). False where it cannot be set.
bool setSocketReceiveThreshold(qintptr socket, int bytes);
// The bytes the system holds for the socket, not yet read; 0 where it cannot tell.
qint64 socketBytesWaiting(qintptr socket);
// Hands the bytes to the system now, without waiting: how many it took, 0 on any error (which
// the socket's own write then meets and reports).
qint64 sendNow(qintptr socket, QByteArrayView bytes);
