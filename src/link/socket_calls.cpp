// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/socket_calls.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

bool setSocketReceiveThreshold([[maybe_unused]] qintptr socket, [[maybe_unused]] int bytes) {
#ifdef Q_OS_UNIX
    // A threshold of zero or below is raised to one byte before it is handed to the system.
    const int count = bytes > 0 ? bytes : 1;
    return socket >= 0 && ::setsockopt(int(socket), SOL_SOCKET, SO_RCVLOWAT, &count, sizeof count) == 0;
#else
    return false;
#endif
}

qint64 socketBytesWaiting([[maybe_unused]] qintptr socket) {
#ifdef Q_OS_UNIX
    int count = 0;
    // A negative handle or a failed FIONREAD gives 0, as if nothing were waiting.
    if (socket < 0 || ::ioctl(int(socket), FIONREAD, &count) != 0)
        return 0;
    return count;
#else
    return 0;
#endif
}

qint64 sendNow([[maybe_unused]] qintptr socket, [[maybe_unused]] QByteArrayView bytes) {
#ifdef Q_OS_UNIX
    ssize_t sent = -1;
    // MSG_DONTWAIT returns at once when the send buffer is full instead of blocking the window's
    // thread, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; an
    // interrupted call is tried again.
    do
        sent = ::send(int(socket), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    // An error and a send of zero bytes both come out as 0.
    return sent > 0 ? qint64(sent) : 0;
#else
    return 0;
#endif
}
