// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs kr7300d-sim for a test and talks to it through its pseudo-terminal with plain POSIX calls.

#include "module/crc16.h"
#include "simulator_process.h"
#include "test_bytes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A frame body in hex, its CRC appended.
inline QByteArray frame(const char* body) {
    return withModbusCrc(hexBytes(body));
}

// The simulator with its log kept apart from the test's output.
class Simulator : public SimulatorProcess {
public:
    bool start(const QStringList& arguments) {
        return SimulatorProcess::start(arguments, QProcess::SeparateChannels);
    }
};

// The tool's end of the line.
class Port {
public:
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() { close(); }

    bool open(const QString& path) {
        close();
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        tcsetattr(fd_, TCSANOW, &settings);
        tcflush(fd_, TCIOFLUSH);
        return true;
    }

    bool setRate(speed_t rate) {
        termios settings{};
        return tcgetattr(fd_, &settings) == 0 && cfsetspeed(&settings, rate) == 0 &&
               tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool write(const QByteArray& bytes) {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` bytes have come or `timeoutMs` has passed.
    QByteArray read(int count, int timeoutMs = 3000) {
        QByteArray received;
        QDeadlineTimer deadline(timeoutMs);
        while (received.size() < count && !deadline.hasExpired()) {
            pollfd fds{fd_, POLLIN, 0};
            if (::poll(&fds, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
        }
        return received;
    }

    // Everything that arrives within `ms`.
    QByteArray readFor(int ms) { return read(1 << 20, ms); }

    // Sends a request and collects the reply it should get, plus anything that follows within `extraMs`.
    QByteArray exchange(const QByteArray& request, int expected, int extraMs = 50) {
        write(request);
        QByteArray reply = read(expected);
        if (extraMs > 0)
            reply += readFor(extraMs);
        return reply;
    }

private:
    int fd_ = -1;
};
