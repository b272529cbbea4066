// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interruption.h"

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The socket pair that carries each caught signal from the handler to the event loop. onSignal
// writes to [1] and the notifier made in arm reads [0]. Both stay -1 until arm succeeds.
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;

// Runs in signal context, so it only writes a byte or re-raises. SIGHUP is forwarded every time.
// The first SIGINT or SIGTERM is forwarded and recorded. A second one restores the default action
// and raises it again, so the process ends even if the event loop never reads the first byte.
void onSignal(int number) {
    if (number == SIGHUP) {
        const char byte = char(number);
        // The write end is non-blocking, so when the socket is full the byte is dropped rather
        // than stalling the handler.
        [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
        return;
    }
    if (signalsSeen != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    signalsSeen = 1;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
}
} // namespace

Interruption::Interruption(QObject* parent) : QObject(parent) {}

void Interruption::arm(bool hangUps) {
    // Arming is done once. If socketpair fails, the object stays unarmed and every signal keeps
    // its default action.
    if (armed_ || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0)
        return;
    armed_ = true;
    ::fcntl(wakeFds[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char byte = 0;
        if (::read(wakeFds[0], &byte, 1) != 1)
            return;
        if (byte == SIGHUP)
            return emit hungUp();
        // After the first interrupt the notifier stops reading, while a hang-up leaves it enabled.
        notifier->setEnabled(false);
        signal_ = byte > 0 ? int(byte) : SIGINT;
        emit interrupted();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals restart instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    hangUps_ = hangUps;
    if (hangUps)
        ::sigaction(SIGHUP, &action, nullptr);
}

Interruption::~Interruption() {
    if (!armed_)
        return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (hangUps_)
        std::signal(SIGHUP, SIG_DFL);
    for (int& fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
#else
Interruption::Interruption(QObject* parent) : QObject(parent) {}
void Interruption::arm(bool) {}
Interruption::~Interruption() = default;
#endif

// Flushes every stdio stream first so printed output survives. If raise returns, the result is the
// shell's convention of 128 plus the signal, for example 130 for SIGINT (2).
int Interruption::endBySignal(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
}
