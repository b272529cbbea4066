#include "cli/runner.h"

#include "cli/line_choice.h"
#include "cli/list_files.h"
#include "link/qserial_port_link.h"

#include <cstdio>

namespace {

void complain(const QString& command, const QString& message) {
    std::fprintf(stderr, "kr7300d %s: %s\n", qPrintable(command), qPrintable(message));
}

QString commandName(Command command) {
    switch (command) {
    case Command::Scan:
        return QStringLiteral("scan");
    case Command::Read:
        return QStringLiteral("read");
    case Command::Address:
        return QStringLiteral("address");
    case Command::Identify:
        return QStringLiteral("identify");
    case Command::Count:
        return QStringLiteral("count");
    case Command::SerialsRead:
        return QStringLiteral("serials read");
    case Command::SerialsWrite:
        return QStringLiteral("serials write");
    }
    return {};
}

} // namespace

int runInvocation(const Invocation& invocation, const QString& programDirectory) {
    const QString name = commandName(invocation.command);
    const LineChoiceOutcome chosen = chooseLine(invocation, SettingsPlaces::forProgram(programDirectory));
    if (!chosen.choice) {
        complain(name, chosen.error);
        return exitCode(ExitStatus::Usage);
    }
    const LineChoice& line = *chosen.choice;

    // A list that cannot be written in whole sends nothing: checked before the port is opened.
    if (invocation.command == Command::SerialsWrite) {
        const ListLoad loaded =
            loadListToWrite(invocation.listFile, invocation.fromEntry, invocation.toEntry);
        if (!loaded.list) {
            complain(name, loaded.error);
            return exitCode(ExitStatus::FileError);
        }
    }
    const int rate = invocation.command == Command::Scan && !invocation.scanRates.isEmpty()
                         ? invocation.scanRates.first()
                         : line.rate;
    QSerialPortLink link;
    if (const auto failure = openLine(link, line, rate)) {
        complain(name, *failure);
        return exitCode(ExitStatus::PortUnavailable);
    }
    complain(name, QStringLiteral("not available yet"));
    return 1;
}
