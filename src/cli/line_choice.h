// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "settings/settings_places.h"

#include <QString>
#include <optional>

class SerialLink;

// The port and rate a run uses: from --port and --baud, or else from the window's comm.set,
// with COMn leading where the window's port mapping leads.
struct LineChoice {
    int portNumber = 0; // what the link is set to
    QString device;     // where it leads
    QString name;       // as the user knows it: "COM4 (/dev/ttyUSB0)" or "/dev/ttyUSB0"
    int rate = 9600;
};

struct LineChoiceOutcome {
    std::optional<LineChoice> choice;
    QString error; // a usage error when there is no choice
};

// Reads the mapping file and comm.set where the window reads them (`places`), and puts the
// mapping in effect for this process.
LineChoiceOutcome chooseLine(const Invocation& invocation, const SettingsPlaces& places);

// Opens the link on the choice at `rate`. On failure, the message to print: the port, the
// system's reason, and for a permission problem the group to join.
std::optional<QString> openLine(SerialLink& link, const LineChoice& choice, int rate);
