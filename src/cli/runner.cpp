// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/runner.h"

#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/line_choice.h"
#include "cli/list_files.h"
#include "client/module_client.h"
#include "link/transport.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Runs one command-line invocation. It picks the line from the settings, loads and checks a
// serials-write list before any port is opened, and opens the transport at the rate the command
// needs. It then runs the command on the Qt event loop until the run reports finished. A failure
// before the loop returns a usage, file or port exit code after printing "kr7300d <command>:
// <message>" on standard error. A run left abandoned by an interrupt ends the program by that
// signal instead of returning the stored status.
void complain(const QString& command, const QString& message) {
    std::fprintf(stderr, "kr7300d %s: %s\n", qPrintable(command), qPrintable(message));
}

} // namespace

int runInvocation(const Invocation& invocation, const QString& programDirectory) {
    const QString name = commandName(invocation.command);
    const Outcome<LineChoice> chosen = chooseLine(invocation, SettingsPlaces::forProgram(programDirectory));
    if (!chosen) {
        complain(name, chosen.why());
        return exitCode(ExitStatus::Usage);
    }
    const LineChoice& line = *chosen;

    // A list that cannot be written in whole sends nothing: checked before the port is opened.
    std::optional<ListToWrite> list;
    if (invocation.command == Command::SerialsWrite) {
        const Outcome<ListToWrite> loaded =
            loadListToWrite(invocation.listFile, invocation.fromEntry, invocation.toEntry);
        if (!loaded) {
            complain(name, loaded.why());
            return exitCode(ExitStatus::FileError);
        }
        // A number whose check byte is wrong was mistyped or is no sensor's: sent only when forced.
        for (const ListEntry& entry : loaded->wrongCheckByte)
            complain(name,
                     checkByteMistake(entry) +
                         (invocation.force ? QStringLiteral("; written all the same (--force)")
                                           : QStringLiteral("; give --force to write it all the same")));
        // Every entry with a wrong check byte has been named above, each with its own advice; only
        // then, without --force, is the whole list refused.
        if (!loaded->wrongCheckByte.isEmpty() && !invocation.force) {
            complain(name, QStringLiteral("nothing written"));
            return exitCode(ExitStatus::FileError);
        }
        list = *loaded;
    }

    // A scan opens at its first listed rate, so --baud 9600,19200 opens at 9600; every other
    // command opens at the line's own rate.
    const int rate = invocation.command == Command::Scan && !invocation.scanRates.isEmpty()
                         ? invocation.scanRates.first()
                         : line.rate;
    const std::unique_ptr<Transport> transport = makeLineTransport(line);
    if (const auto opened = openLine(*transport, line, rate); !opened) {
        complain(name, opened.why());
        return exitCode(ExitStatus::PortUnavailable);
    }

    int status = exitCode(ExitStatus::Ok);
    int endingSignal = 0;
    {
        ModuleClient client(*transport, rate);
        Interruption interruption;
        std::unique_ptr<CommandRun> run =
            list ? makeSerialsWriteRun(invocation, line, client, *transport, *list)
                 : makeCommandRun(invocation, line, client, *transport);
        // Queued, so that a run finishing inside start() is still handled once exec() runs, where
        // the exit request takes effect.
        QObject::connect(
            run.get(), &CommandRun::finished, run.get(),
            [&status](int code) {
                status = code;
                QCoreApplication::exit(code);
            },
            Qt::QueuedConnection);
        interruption.arm();
        QObject::connect(&interruption, &Interruption::interrupted, run.get(), &CommandRun::interrupt);
        run->start();
        QCoreApplication::exec();
        // Only an abandoned run ends by the signal; a run that finished keeps the code it
        // reported.
        if (run->abandoned())
            endingSignal = interruption.signalNumber();
    }
    if (endingSignal != 0)
        return Interruption::endBySignal(endingSignal);
    return status;
}
