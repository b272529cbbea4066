// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "module/outcome.h"
#include "settings/settings_places.h"

#include <QString>

class SerialLink;

// The port and rate a run uses: from --port and --baud, or else from the window's comm.set,
// with COMn leading where the window's port mapping leads.
struct LineChoice {
    int portNumber = 0; // what the link is set to
    QString device;     // where it leads
    QString name;       // as the user knows it: "COM4 (/dev/ttyUSB0)" or "/dev/ttyUSB0"
    int rate = 9600;
    bool mapped = false; // a device by name, reached through this run's mapping at portNumber
};

// Reads the mapping file and comm.set where the window reads them (`places`), and puts the
// mapping in effect for this process. Without a choice, the usage error.
Outcome<LineChoice> chooseLine(const Invocation& invocation, const SettingsPlaces& places);

// A port as typed, COMn or a device, at `rate`. A device is reached through port number
// `deviceSlot` of this run's mapping (`mapped`), which the caller puts in effect with
// setCommandLinePorts: several lines open side by side each take a slot of their own.
Outcome<LineChoice> choosePort(const QString& port, int rate, int deviceSlot);

// Opens the link on the choice at `rate`. On failure, the message to print: the port, the
// system's reason, and for a permission problem the group to join.
Outcome<void> openLine(SerialLink& link, const LineChoice& choice, int rate);
