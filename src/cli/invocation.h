// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What one run of kr7300d is asked to do, read from its arguments and checked before anything
// is sent: a value out of range is a usage error, never a frame.
enum class Command { Scan, Read, Address, Identify, Count, SerialsRead, SerialsWrite };
enum class OutputFormat { Table, Csv, Json };

// Every field an option sets has that option's default from the option table once parsed.
struct Invocation {
    Command command = Command::Read;

    // Common to every command.
    QString port;                 // --port COMn, a device or a device server; empty: comm.set's port
    std::optional<int> baud;      // --baud; nullopt: comm.set's rate, else 9600
    QList<int> addresses;         // --address (several only for read); empty: `address` reads it first
    std::optional<int> timeoutMs; // --timeout; nullopt: the client's own for the reply's line time
    int retries = 0;              // --retries
    int connectTimeoutMs = 0;     // --connect-timeout: a device server's connection

    // scan
    QList<int> scanRates; // empty: the rate in effect
    int scanFrom = 0;
    int scanTo = 0;

    // read
    int firstSensor = 0;         // --first: the sensor (register + 1) the read starts at
    int registers = 0;           // --count
    std::optional<int> polls;    // --polls; with neither this nor --for, polls until interrupted
    std::optional<qint64> forMs; // --for
    int everyMs = 0;
    OutputFormat format = OutputFormat::Table;

    // address --set
    std::optional<int> newAddress;

    // identify POSITION
    int position = 0;

    // serials read / write
    int serialCount = 0;
    QString outFile; // empty: standard output
    QString listFile;
    std::optional<int> fromEntry;
    std::optional<int> toEntry;
    bool force = false; // write entries whose check byte is wrong
};

// The outcome of reading the arguments: either an invocation to run, or a text to print and a
// status to end with (help and version on standard output, mistakes on standard error).
struct ParsedArguments {
    std::optional<Invocation> invocation;
    QString text;
    ExitStatus status = ExitStatus::Ok;
};

// The arguments without the program's name. Pure: reads nothing but them.
ParsedArguments parseInvocation(const QStringList& arguments);

// The help of one command, of the program (no command), and the manual page in troff (printed
// by --manual; the build installs it), all from the option table. (--completion bash prints the
// shell's completion, from the same table: cli/completion.h.)
QString commandHelp(Command command);
// "scan", "serials read", ...: as the command is typed.
QString commandName(Command command);
QString programHelp();
QString manualPage();
QString versionText();

// "30s", "1.5m", "500ms", "2h", or a plain number of seconds; nullopt for anything else.
std::optional<qint64> parseDuration(const QString& text);
