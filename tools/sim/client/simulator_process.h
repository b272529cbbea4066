// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// kr7300d-sim run as a child: started with options, its pseudo-terminal read from
// its first line of output, stopped (SIGTERM) when the object goes.

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    ~SimulatorProcess() { stop(); }

    // CTest points KR7300_SIM at the built simulator.
    static QString program() { return qEnvironmentVariable("KR7300_SIM"); }

    // Empty when the simulator can be run; else why not (for QSKIP).
    static QString unavailable() {
        if (program().isEmpty())
            return QStringLiteral("KR7300_SIM is not set: run this test through CTest, which points it at "
                                  "kr7300d-sim");
        if (!QFileInfo(program()).isExecutable())
            return QStringLiteral("the simulator %1 has not been built").arg(program());
        return {};
    }

    // Starts it and reads the device path (or with --tcp/--mbap its URL) from its first line.
    bool start(const QStringList& arguments,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        process.setProgram(program());
        process.setArguments(arguments);
        process.setProcessChannelMode(channels);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(5000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        device = QString::fromLocal8Bit(process.readLine()).trimmed();
        return device.startsWith(u'/') || device.startsWith(QStringLiteral("tcp://")) ||
               device.startsWith(QStringLiteral("mbap://"));
    }

    // Makes COMn of the tool lead to the simulator.
    void mapPort(int portNumber) const {
        qputenv(qPrintable(QStringLiteral("KR7300_COM%1").arg(portNumber)), device.toLocal8Bit());
    }

    void stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
    QString device;
};
