#pragma once

#include "link/port_names.h"

#include <QString>
#include <QStringList>
#include <optional>

class QCoreApplication;

// What the command line asks for. Without options the tool is the window alone.
struct CommandLine {
    bool sensorOperations = false; // also open the sensor operations window
    PortMap ports;                 // --port COMn=DEVICE, for this run

    // Set when the tool is to print `output` and end at once with `exitCode`
    // (--help, --version, or a mistake on the command line).
    std::optional<int> exitCode;
    QString output;
};

// Reads the arguments (the program's name first) without ending anything.
CommandLine parseArguments(const QStringList& arguments);

// Prints the output of a command line that ends the tool (help and version on standard output,
// mistakes on standard error) and returns its exit status.
int printAndEnd(const CommandLine& options);

// Reads the application's arguments; --help and --version print and end the process, and a
// mistake prints the reason and ends it with a failure status.
CommandLine parseCommandLine(const QCoreApplication& app);
