#pragma once

#include <QStringList>

class QCoreApplication;

// What the command line asks for. Without options the tool is the window alone.
struct CommandLine {
    bool sensorOperations = false; // also open the sensor operations window
};

// Reads the application's arguments; --help and --version print and end the process, and an
// unknown option prints the reason and the usage and ends it with a failure status.
CommandLine parseCommandLine(const QCoreApplication& app);
