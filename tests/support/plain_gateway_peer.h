// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A plain Modbus TCP gateway of our own making that knows nothing of the module
// (modbus_tcp_gateway.py): in front of a pseudo-terminal, echoing each request's unit id as the
// common gateways do. The script's path comes from the test's MODBUS_TCP_GATEWAY.

#include "child_process.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

class PlainGatewayPeer {
public:
    PlainGatewayPeer() = default;
    PlainGatewayPeer(const PlainGatewayPeer&) = delete;
    PlainGatewayPeer& operator=(const PlainGatewayPeer&) = delete;
    ~PlainGatewayPeer() { stop(); }

    // Why the gateway cannot run here, for QSKIP; empty when it can.
    static QString unavailable() {
        return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QStringLiteral("pass")}) == 0
                   ? QString()
                   : QStringLiteral("python3 is not installed (scripts/setup installs it)");
    }

    // In front of `device` at `baud`, on a free loopback port; true once it listens, url() then
    // its mbap:// address. `options`: the script's own (--timeout MS, --silence MS).
    bool start(const QString& device, int baud, const QStringList& options = {}) {
        stop();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(MODBUS_TCP_GATEWAY), device, QString::number(baud)} +
                           options);
        if (!process_.waitForStarted(5000))
            return false;
        // Its first line says where it listens, once it does.
        QByteArray said;
        const bool listening = QTest::qWaitFor(
            [&] {
                said += process_.readAllStandardOutput();
                return said.contains('\n') || process_.state() == QProcess::NotRunning;
            },
            20000);
        url_ = QString::fromLatin1(said.left(said.indexOf('\n'))).trimmed();
        return listening && url_.startsWith(QStringLiteral("mbap://127.0.0.1:"));
    }

    QString url() const { return url_; }

    void stop() { endChild(process_); }

private:
    QProcess process_;
    QString url_;
};
