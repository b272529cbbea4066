// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

// The far end of a pseudo-terminal standing in for the module's line: the tool opens the device
// (mapped to a COM port number), the test reads what it wrote and writes replies. Raw and
// non-blocking, so a test never hangs on it. POSIX only: `opened()` is false elsewhere.
class PtyPeer {
public:
    explicit PtyPeer(int portNumber) : variable_("KR7300_COM" + QByteArray::number(portNumber)) {
#ifdef Q_OS_UNIX
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        device_ = QString::fromLocal8Bit(name);
        qputenv(variable_.constData(), device_.toLocal8Bit());
#endif
    }
    ~PtyPeer() {
#ifdef Q_OS_UNIX
        closeBoth();
        if (opened())
            qunsetenv(variable_.constData());
#endif
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool opened() const {
        return !device_.isEmpty();
    }
    QString device() const {
        return device_;
    }

    // Up to `count` bytes the tool wrote, waiting at most `ms` for them.
    QByteArray read(int count, int ms = 3000) {
        QByteArray bytes;
#ifdef Q_OS_UNIX
        QDeadlineTimer deadline(ms);
        while (bytes.size() < count && !deadline.hasExpired()) {
            char buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
            else
                QTest::qWait(5);
        }
#else
        Q_UNUSED(count);
        Q_UNUSED(ms);
#endif
        return bytes;
    }

    // Whether all of `bytes` went to the tool's side.
    bool write(const QByteArray& bytes) {
#ifdef Q_OS_UNIX
        return ::write(master_, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
#else
        Q_UNUSED(bytes);
        return false;
#endif
    }

#ifdef Q_OS_UNIX
    // For what a test does to the terminal beyond reading and writing.
    int masterFd() const {
        return master_;
    }
    int slaveFd() const {
        return slave_;
    }
    // Both ends gone, as when the adapter is pulled.
    void closeBoth() {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
        master_ = slave_ = -1;
    }
#endif

private:
    QByteArray variable_;
    QString device_;
    int master_ = -1;
    int slave_ = -1;
};
