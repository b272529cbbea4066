// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/connect_timeout.h"
#include "link/port_names.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class QCoreApplication;

// The exit status of a mistake on the command line: the same as kr7300d's (ExitStatus::Usage),
// so that a script tells a usage error of either program alike. Each program says it in its own
// header, as neither includes the other's; tst_command_line holds the two together.
constexpr int kUsageError = 2;

// What the command line asks for. Without options the tool is the window alone.
struct CommandLine {
    bool sensorOperations = false; // also open the sensor operations window
    bool record = false;           // also open the record window
    QString recordFile;            // and record into this file from the start
    bool scan = false;             // also open the bus scan window
    bool traffic = false;          // also open the traffic log
    PortMap ports;                 // --port COMn=DEVICE, for this run
    // --connect-timeout: how long opening a port mapped to a device server may wait
    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;

    // Set when the tool is to print `output` and end at once with `exitCode`
    // (--help, --version, or a mistake on the command line).
    std::optional<int> exitCode;
    QString output;
};

// Reads the arguments (the program's name first) without ending anything. Before the
// application object exists (`QtOptions::Present`), the options Qt takes for itself (-platform,
// -style, ...) are still among them and are let through, so that a mistake is told without a
// display.
enum class QtOptions { TakenOut, Present };
CommandLine parseArguments(const QStringList& arguments, QtOptions qt = QtOptions::TakenOut);

// Prints the output of a command line that ends the tool (help and version on standard output,
// mistakes on standard error) and returns its exit status.
int printAndEnd(const CommandLine& options);

// Reads the application's arguments; --help and --version print and end the process, and a
// mistake prints the reason and ends it with a failure status.
CommandLine parseCommandLine(const QCoreApplication& app);
