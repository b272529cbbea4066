// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// A connected stream socket's receive threshold: the system reports it readable only once this
// many bytes wait (end of stream and errors still at once). False where the system has none.
bool setSocketReceiveThreshold(qintptr socket, int bytes);
// The bytes the system holds for the socket, not yet read; 0 where it cannot tell.
qint64 socketBytesWaiting(qintptr socket);
