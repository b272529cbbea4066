// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Debian's ser2net as a transparent serial device server (raw TCP on 127.0.0.1) in front of a
// pseudo-terminal, as Linux-based device servers run it. POSIX only.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port nobody listens on now: the system's choice for a socket bound to port 0.
inline quint16 freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// Whether something listens on the loopback port, from the system's table: a connection to
// find out would be one the peer serves (ser2net opens its device for it; socat serves one).
inline bool listeningOnLoopback(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

class Ser2net {
public:
    Ser2net() = default;
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;
    ~Ser2net() { kill(); }

    // Empty when ser2net can be run; else why not (for QSKIP).
    static QString unavailable() {
        return program().isEmpty() ? QStringLiteral("ser2net is not installed (scripts/setup installs it)")
                                   : QString();
    }

    // Serves `device` at `rate` on 127.0.0.1:`port`, one connection at a time, and waits (a few
    // seconds at most) until it takes connections. ser2net 4 reads a YAML file; -n keeps it in
    // the foreground, -d logs to standard error.
    bool start(const QString& device, quint16 port, qint32 rate) {
        kill();
        if (!directory_.isValid())
            return false;
        const QString config = QDir(directory_.path()).filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        const QByteArray yaml = QStringLiteral("connection: &module\n"
                                               "  accepter: tcp,127.0.0.1,%1\n"
                                               "  connector: serialdev,%2,%3n81,local\n"
                                               "  options:\n"
                                               "    max-connections: 1\n")
                                    .arg(port)
                                    .arg(device)
                                    .arg(rate)
                                    .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size())
            return false;
        file.close();
        process_.setProgram(program());
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config,
                               QStringLiteral("-P"),
                               QDir(directory_.path()).filePath(QStringLiteral("pid"))});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (listeningOnLoopback(port))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Gone at once, as a device server that loses power: its connections are reset.
    void kill() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    static QString program() {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    QTemporaryDir directory_;
    QProcess process_;
};
