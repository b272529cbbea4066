// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A Modbus RTU server that shares no code with ours (pymodbus, tests/polling/modbus_rtu_server.py)
// on one end of a socat pseudo-terminal pair; the tool opens the other end.

#include "child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class PymodbusPeer {
public:
    PymodbusPeer() = default;
    PymodbusPeer(const PymodbusPeer&) = delete;
    PymodbusPeer& operator=(const PymodbusPeer&) = delete;
    ~PymodbusPeer() { stop(); }

    // Why the peer cannot run here, for QSKIP; empty when it can.
    static QString unavailable() {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return QStringLiteral("socat is not installed (scripts/setup installs it)");
        if (QProcess::execute(python(),
                              {QStringLiteral("-c"), QStringLiteral("import pymodbus.server, serial")}) != 0)
            return QStringLiteral("Debian's python3-pymodbus is not installed (scripts/setup installs it)");
        return {};
    }

    // Serves `registers` (holding and input, from 0) as `unit` at `baud` with the server script
    // `script`; true once the server holds its end open. ours() is the device for the tool.
    bool start(const QString& script, int baud, int unit, const QList<int>& registers) {
        socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + ours(),
                                               QStringLiteral("pty,raw,echo=0,link=") + theirs()});
        if (!socat_.waitForStarted() ||
            !waitFor([this] { return QFile::exists(ours()) && QFile::exists(theirs()); }))
            return false;
        QStringList arguments{script, theirs(), QString::number(baud), QString::number(unit)};
        for (int value : registers)
            arguments << QString::number(value);
        server_.setProcessChannelMode(QProcess::ForwardedChannels);
        server_.start(python(), arguments);
        return server_.waitForStarted() && waitFor([this] { return serverHasDeviceOpen(); });
    }

    QString ours() const { return work_.filePath(QStringLiteral("ours")); }

    void stop() {
        for (QProcess* process : {&server_, &socat_})
            endChild(*process);
    }

private:
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    QString theirs() const { return work_.filePath(QStringLiteral("theirs")); }

    template <typename Condition>
    static bool waitFor(Condition condition) {
        return QTest::qWaitFor(condition, 20000);
    }

    // The server has opened its end: Python and pymodbus take a while to start.
    bool serverHasDeviceOpen() const {
        const QString device = QFileInfo(theirs()).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(server_.processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System))
            if (fd.symLinkTarget() == device)
                return true;
        return false;
    }

    QTemporaryDir work_;
    QProcess socat_;
    QProcess server_;
};
