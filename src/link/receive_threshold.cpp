// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/receive_threshold.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

// A threshold of zero or below is raised to one byte, so the socket always reports readable at
// some count; a negative handle fails without a system call.
bool setSocketReceiveThreshold([[maybe_unused]] qintptr socket, [[maybe_unused]] int bytes) {
#ifdef Q_OS_UNIX
    const int count = bytes > 0 ? bytes : 1;
    return socket >= 0 && ::setsockopt(int(socket), SOL_SOCKET, SO_RCVLOWAT, &count, sizeof count) == 0;
#else
    return false;
#endif
}

qint64 socketBytesWaiting([[maybe_unused]] qintptr socket) {
#ifdef Q_OS_UNIX
    int count = 0;
    // FIONREAD fills count with the bytes queued for reading; a negative handle or a failed call
    // gives 0, the same as nothing waiting.
    if (socket < 0 || ::ioctl(int(socket), FIONREAD, &count) != 0)
        return 0;
    return count;
#else
    return 0;
#endif
}
