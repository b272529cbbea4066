// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "real_port_window.h"
#include "simulator_process.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// kr7300d-sim on the tool's COM4 and a program directory whose comm.set chooses COM4 (at 19200
// baud unless told otherwise): a machine with one module, where the real window (RealPortWindow
// on `directory()`) opens the simulator at start-up. A test skips first where the simulator has
// not been built (SimulatorProcess::unavailable()).
struct SimulatorBesideWindow {
    SimulatorProcess simulator;
    QTemporaryDir programDirectory;

    // Starts the simulator with `arguments`, maps COM4 to it and writes comm.set.
    bool start(const QStringList& arguments,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel,
               const QByteArray& commSet = "4,19200\r\n") {
        if (!programDirectory.isValid() || !simulator.start(arguments, channels))
            return false;
        simulator.mapPort(4);
        return writeCommSet(programDirectory.path(), commSet);
    }

    QString directory() const { return programDirectory.path(); }
};
