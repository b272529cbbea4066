// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// cfmakeraw turns off echo, line editing and character translation; CLOCAL ignores modem lines,
// CREAD enables receiving; VMIN 1 with VTIME 0 makes a blocking read return once any byte is
// there, with no timer.
bool makeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

// On any failure the message carries strerror(errno) and both descriptors are closed, so nullopt
// never leaves one open.
std::optional<PseudoTerminal> openPseudoTerminal(QString* error) {
    PseudoTerminal pty;
    if (openpty(&pty.master, &pty.slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const char* name = ttyname(pty.slave);
    // The && chain stops at the first failing step, so errno still names that step when the
    // message is built.
    const bool ok = name != nullptr && makeRaw(pty.slave) && makeRaw(pty.master) &&
                    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK) == 0 &&
                    fcntl(pty.master, F_SETFD, FD_CLOEXEC) == 0 && fcntl(pty.slave, F_SETFD, FD_CLOEXEC) == 0;
    if (!ok) {
        *error =
            QStringLiteral("pseudo-terminal setup: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        closePseudoTerminal(pty);
        return std::nullopt;
    }
    pty.path = QString::fromLocal8Bit(name);
    return pty;
}

// Setting both to -1 makes a second call close nothing.
void closePseudoTerminal(PseudoTerminal& pty) {
    if (pty.master >= 0)
        ::close(pty.master);
    if (pty.slave >= 0)
        ::close(pty.slave);
    pty.master = pty.slave = -1;
}
