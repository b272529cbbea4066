// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/invocation.h"

#include <QLocale>
#include <QStringBuilder>
#include <cmath>
#include <map>
#include <vector>

namespace {

const QString kProgram = QStringLiteral("kr7300d");

// An option of the command line; `value` names its value in the help ("" for a switch).
struct OptionSpec {
    const char* name;
    const char* value;
    const char* help;
};

const OptionSpec kPort{"port", "COMn|DEVICE",
                       "The serial port: COMn as the window names it (mapped to a device as the window "
                       "maps it: KR7300_COMn, ports.map, else /dev/ttyS(n-1)), or a device such as "
                       "/dev/ttyUSB0. Default: the port saved in the window's comm.set."};
const OptionSpec kBaud{"baud", "RATE", "Line speed. Default: the rate saved in comm.set, else 9600."};
const OptionSpec kAddress{"address", "N", "The module's address, 1..249 (default 1)."};
const OptionSpec kTimeout{"timeout", "MS",
                          "How long to wait for each answer, 1..60000 ms. Default: the answer's own "
                          "time on the line at the rate in use, plus a margin for USB adapters."};
const OptionSpec kRetries{"retries", "N",
                          "Send a request again this many times when its answer is "
                          "missing or bad, 0..10 (default %1)."};
const OptionSpec kHelp{"help", "", "Show this help and exit."};

struct CommandSpec {
    Command command;
    const char* name;
    const char* arguments; // after the name, in the synopsis
    const char* summary;
    const char* description;
    std::vector<OptionSpec> options; // its own, before the common ones
    bool multipleAddresses = false;
    bool address = true; // takes --address at all
    int defaultRetries = 0;
};

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table{
        {Command::Scan,
         "scan",
         "[--baud 9600,19200,38400|all] [--from N] [--to N] [--timeout MS]",
         "find the modules on the line",
         "Asks every address in the range at each rate whether a module is there and lists "
         "those that answer, one line each: address, rate, and the number of sensors the module "
         "reports. Any answer, even an exception, counts as a module. Each address is given, "
         "unless --timeout says otherwise, the time a probe and its answer take on the line plus "
         "20 ms: shorter than other commands wait, as most addresses have nobody. A progress bar "
         "on a terminal; plain lines in a pipe. Ends with status 4 when no module answered.",
         {{"baud", "RATES",
           "Rates to try, comma-separated (e.g. 9600,19200), or \"all\" for 9600, 19200 and "
           "38400. Default: the rate saved in comm.set, else 9600."},
          {"from", "N", "First address, 1..249 (default 1)."},
          {"to", "N", "Last address, 1..249 (default 247)."}},
         false,
         false,
         0},
        {Command::Read,
         "read",
         "[--address N[,M,...]] [--count 1..24] [--polls K | --for DURATION] [--every MS] "
         "[--format table|csv|json]",
         "read the temperatures",
         "Reads the temperature registers of each module in turn on one port and prints one "
         "record per poll and module: its time (ISO 8601, milliseconds, local time with its "
         "offset), the address, the status, and the temperatures in degrees Celsius with two "
         "decimals. A sensor position with no sensor (FFFF) is an empty CSV cell, null in JSON and "
         "\"-\" in the table. A poll that fails (timeout, a cut or corrupt answer, an exception) is "
         "printed with its status and no temperature, and the faults are counted at the end (on "
         "standard output for the table, on standard error for CSV and JSON). Ends with status 4 "
         "when a poll went unanswered, 5 when an answer was bad.",
         {{"address", "N[,M,...]", "Addresses to poll, each 1..249 (default 1)."},
          {"count", "N", "Registers (sensor positions) to read from the first, 1..24 (default 24)."},
          {"polls", "K", "Polls of each module, 1..100000000 (default 1)."},
          {"for", "DURATION",
           "Poll for this long instead, e.g. 30s, 500ms, 10m, 2h (a plain number is seconds)."},
          {"every", "MS",
           "Time from one poll's start to the next's, 0..3600000 ms (default 1000); "
           "with several addresses, one poll reads each in turn."},
          {"format", "FORMAT", "table (default), csv or json (one object per line)."}},
         true,
         true,
         0},
        {Command::Address,
         "address",
         "[--set NEW]",
         "read or change the module's address",
         "Without --set: asks the module's address by broadcast; only one module may be on the "
         "line. With --set: changes the address of the module at --address to NEW and checks "
         "that the module answers from NEW.",
         {{"set", "NEW", "The new address, 1..249."}},
         false,
         true,
         2},
        {Command::Identify,
         "identify",
         "POSITION",
         "identify a newly attached sensor into a position",
         "Has the module identify the sensor just attached and store its serial number at "
         "POSITION (1..255); prints the serial number.",
         {},
         false,
         true,
         0},
        {Command::Count,
         "count",
         "",
         "count the attached sensors",
         "Asks by broadcast how many sensors are attached (one module on the line) and prints the "
         "number.",
         {},
         false,
         false,
         2},
        {Command::SerialsRead,
         "serials read",
         "[--count N] [--out FILE]",
         "read the stored serial numbers into a list file",
         "Reads the serial numbers stored at positions 1..N and writes them in the window's list "
         "file format (the window's import reads it): the count, then one quoted number a line, "
         "CR LF after every line. The file is written whole or not at all: when any position "
         "fails, nothing is written. A progress bar on a terminal.",
         {{"count", "N", "Positions to read, 1..64 (default 24)."},
          {"out", "FILE", "Write the list here (default: standard output)."}},
         false,
         true,
         2},
        {Command::SerialsWrite,
         "serials write",
         "FILE [--from I] [--to J]",
         "write the serial numbers of a list file into the module",
         "Writes entry I of the list file (the window's format) to position I, for each entry "
         "from I to J, and checks that the module echoes each number back. Empty entries are "
         "skipped. The whole file is checked before the first request: a malformed file sends "
         "nothing. Reports each entry that failed. A progress bar on a terminal.",
         {{"from", "I", "First entry to write (default 1)."},
          {"to", "J", "Last entry to write (default: the file's last)."}},
         false,
         true,
         2},
    };
    return table;
}

const CommandSpec& specOf(Command command) {
    for (const CommandSpec& spec : commands())
        if (spec.command == command)
            return spec;
    return commands().front();
}

// The common options a command takes, in help order.
std::vector<OptionSpec> commonOptions(const CommandSpec& spec) {
    std::vector<OptionSpec> options{kPort};
    if (spec.command != Command::Scan)
        options.push_back(kBaud);
    if (spec.address && !spec.multipleAddresses)
        options.push_back(kAddress);
    options.push_back(kTimeout);
    options.push_back(kRetries);
    options.push_back(kHelp);
    return options;
}

const OptionSpec* findOption(const std::vector<OptionSpec>& options, const QString& name) {
    for (const OptionSpec& option : options)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

QString wrap(const QString& text, int indent, int width = 79) {
    QString out;
    QString line;
    const QString margin(indent, u' ');
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > width) {
            out += margin + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += margin + line + u'\n';
    return out;
}

QString optionLines(const std::vector<OptionSpec>& options, const CommandSpec* spec) {
    QString out;
    for (const OptionSpec& option : options) {
        QString head = QStringLiteral("  --") + QLatin1String(option.name);
        if (*option.value)
            head += u' ' + QLatin1String(option.value);
        QString help = QString::fromUtf8(option.help);
        if (help.contains(QLatin1String("%1")))
            help = help.arg(spec ? spec->defaultRetries : 0);
        out += head + u'\n' + wrap(help, 6);
    }
    return out;
}

const char* const kAbout =
    "Talks to KR7300D Modbus RTU temperature modules on a serial line, for test benches and "
    "production lines: finds modules, reads temperatures, reads and changes addresses, identifies "
    "sensors, and reads and writes their serial numbers in the service tool's list files. Every "
    "answer is checked (length, CRC, address, function, exception) before it is used.";

const char* const kFiles =
    "Without --port and --baud, the port and rate come from the window's comm.set, and COMn leads "
    "where the window's port mapping leads (the variable KR7300_COMn, else ports.map): both are "
    "read beside the programs where that folder is writable, else from ~/.config/kr7300d-tool "
    "where present, else beside the programs.";

const std::pair<const char*, const char*> kExamples[] = {
    {"kr7300d scan --port /dev/ttyUSB0 --baud all",
     "Find every module on the line at 9600, 19200 and 38400 baud."},
    {"kr7300d read --address 1,7 --polls 100 --every 500 --format csv > run.csv",
     "Poll modules 1 and 7 a hundred times each, every half second, into a CSV file."},
    {"kr7300d serials read --count 24 --out module1.txt", "Save the serial numbers of positions 1 to 24."},
    {"kr7300d serials write module1.txt --address 2", "Write them into the module at address 2."},
};

const std::pair<int, const char*> kStatuses[] = {
    {int(ExitStatus::Ok), "everything asked was done"},
    {int(ExitStatus::Usage), "usage error: a mistake on the command line, a bad value, or no port given or "
                             "saved; nothing was sent"},
    {int(ExitStatus::PortUnavailable), "the port cannot be opened (the reason is printed; for a permission "
                                       "problem, join the dialout group), or it went away during the run"},
    {int(ExitStatus::NoAnswer), "no answer: a module did not answer in time, or a scan found none"},
    {int(ExitStatus::BadAnswer), "bad answer: cut short, a wrong CRC, from another address or function, or "
                                 "an exception"},
    {int(ExitStatus::FileError), "file error: a list file cannot be read, is malformed (nothing was sent), "
                                 "or cannot be written"},
};

QString exitStatusLines() {
    QString text = QStringLiteral("Exit status:\n");
    for (const auto& [status, meaning] : kStatuses)
        text += QStringLiteral("  %1  ").arg(status) + wrap(QString::fromUtf8(meaning), 5).mid(5);
    return text;
}

QString synopsis(const CommandSpec& spec) {
    QString line = kProgram + u' ' + QLatin1String(spec.name);
    if (*spec.arguments)
        line += u' ' + QString::fromUtf8(spec.arguments);
    return line + QStringLiteral(" [common options]");
}

std::optional<int> intIn(const QString& text, int low, int high) {
    // Plain decimal digits only: no sign, no blanks, no hex; the value must fit its range.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<QList<int>> intListIn(const QString& text, int low, int high) {
    QList<int> values;
    for (const QString& item : text.split(u',')) {
        const auto value = intIn(item, low, high);
        if (!value)
            return std::nullopt;
        if (!values.contains(*value))
            values << *value;
    }
    return values;
}

ParsedArguments usage(const QString& command, const QString& message) {
    ParsedArguments parsed;
    parsed.status = ExitStatus::Usage;
    const QString who = command.isEmpty() ? kProgram : kProgram + u' ' + command;
    parsed.text = who + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + who +
                  QStringLiteral(" --help'.\n");
    return parsed;
}

ParsedArguments printed(const QString& text) {
    ParsedArguments parsed;
    parsed.text = text;
    return parsed;
}

} // namespace

std::optional<qint64> parseDuration(const QString& text) {
    struct Unit {
        const char* suffix;
        double ms;
    };
    // Longest suffix first: "ms" before "m" and "s".
    static const Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}};
    QString number = text;
    double scale = 1000;
    for (const Unit& unit : kUnits) {
        if (text.endsWith(QLatin1String(unit.suffix))) {
            number = text.chopped(qsizetype(qstrlen(unit.suffix)));
            scale = unit.ms;
            break;
        }
    }
    if (number.isEmpty() || !(number.at(0).isDigit()))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    const double ms = value * scale;
    // Up to a year; a duration that rounds to no time at all is no duration.
    if (!ok || !std::isfinite(ms) || ms < 1 || ms > 366.0 * 24 * 3600000)
        return std::nullopt;
    return qint64(std::llround(ms));
}

QString versionText() {
    return kProgram + QStringLiteral(" " KR7300_VERSION "\n");
}

QString commandName(Command command) {
    return QLatin1String(specOf(command).name);
}

QString commandHelp(Command command) {
    const CommandSpec& spec = specOf(command);
    QString text = QStringLiteral("Usage: ") + synopsis(spec) + QStringLiteral("\n\n");
    text += wrap(QString::fromUtf8(spec.description), 0) + u'\n';
    if (!spec.options.empty())
        text += QStringLiteral("Options:\n") + optionLines(spec.options, &spec) + u'\n';
    text += QStringLiteral("Common options:\n") + optionLines(commonOptions(spec), &spec) + u'\n';
    text += exitStatusLines();
    return text;
}

QString programHelp() {
    QString text = QStringLiteral("Usage: kr7300d COMMAND [OPTIONS]\n"
                                  "       kr7300d --help | --version\n\n");
    text += wrap(QString::fromUtf8(kAbout), 0);
    text += QStringLiteral("\nCommands:\n");
    for (const CommandSpec& spec : commands())
        text +=
            QStringLiteral("  %1%2\n").arg(QLatin1String(spec.name), -15).arg(QLatin1String(spec.summary));
    text += QStringLiteral("\nCommon options (each command's --help lists those it takes):\n");
    text += optionLines({kPort, kBaud, kAddress, kTimeout, kRetries, kHelp}, nullptr);
    text += QStringLiteral("  --version\n") + wrap(QStringLiteral("Show the version and exit."), 6);
    text += u'\n';
    text += QStringLiteral("Files:\n");
    text += wrap(QString::fromUtf8(kFiles), 2);
    text += QStringLiteral("\nExamples:\n");
    for (const auto& [command, what] : kExamples)
        text += QStringLiteral("  ") + QString::fromUtf8(command) + u'\n' + wrap(QString::fromUtf8(what), 6);
    text += u'\n' + exitStatusLines();
    return text;
}

namespace {

// Text for troff: backslashes doubled, hyphens as minus signs, no line opening with a control character.
QString roff(const QString& text) {
    QString out = text;
    out.replace(u'\\', QLatin1String("\\e")).replace(u'-', QLatin1String("\\-"));
    out.replace(QLatin1String("\n."), QLatin1String("\n\\&."))
        .replace(QLatin1String("\n'"), QLatin1String("\n\\&'"));
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QLatin1String("\\&"));
    return out;
}

QString roffOptions(const std::vector<OptionSpec>& options, const CommandSpec* spec) {
    QString out;
    for (const OptionSpec& option : options) {
        if (*option.value)
            out += QStringLiteral(".TP\n.BI \"\\-\\-%1 \" \"%2\"")
                       .arg(roff(QLatin1String(option.name)), roff(QLatin1String(option.value)));
        else
            out += QStringLiteral(".TP\n.B \\-\\-") + roff(QLatin1String(option.name));
        QString help = QString::fromUtf8(option.help);
        if (help.contains(QLatin1String("%1")))
            help = help.arg(spec ? spec->defaultRetries : 0);
        out += u'\n' + roff(help) + u'\n';
    }
    return out;
}

} // namespace

QString manualPage() {
    QString page =
        QStringLiteral(".TH KR7300D 1 \"\" \"kr7300d " KR7300_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\nkr7300d \\- the KR7300D temperature module from the command line\n"
                       ".SH SYNOPSIS\n");
    for (const CommandSpec& spec : commands())
        page += QStringLiteral(".B kr7300d %1\n").arg(roff(QLatin1String(spec.name))) +
                (*spec.arguments ? roff(QString::fromUtf8(spec.arguments)) + u'\n' : QString()) +
                QStringLiteral("[\\fIcommon options\\fR]\n.br\n");
    page += QStringLiteral(".B kr7300d \\-\\-help\n.br\n.B kr7300d \\-\\-version\n");
    page += QStringLiteral(".SH DESCRIPTION\n") + roff(QString::fromUtf8(kAbout)) + u'\n';
    page += QStringLiteral(".PP\nEach command's \\fB\\-\\-help\\fR prints its part of this page.\n");
    page += QStringLiteral(".SH COMMANDS\n");
    for (const CommandSpec& spec : commands()) {
        page += QStringLiteral(".SS \"%1\"\n").arg(roff(QLatin1String(spec.name)));
        page += roff(QString::fromUtf8(spec.description)) + u'\n';
        page += roffOptions(spec.options, &spec);
        if (spec.defaultRetries != 0)
            page += QStringLiteral(".PP\nDefault \\fB\\-\\-retries\\fR: %1.\n").arg(spec.defaultRetries);
    }
    page += QStringLiteral(".SH COMMON OPTIONS\n");
    page += roffOptions({kPort, kBaud, kAddress, kTimeout, kRetries, kHelp}, nullptr);
    page += QStringLiteral(".TP\n.B \\-\\-version\nShow the version and exit.\n");
    page += QStringLiteral(".SH FILES\n") + roff(QString::fromUtf8(kFiles)) + u'\n';
    page += QStringLiteral(".SH EXIT STATUS\n");
    for (const auto& [status, meaning] : kStatuses)
        page += QStringLiteral(".TP\n.B %1\n").arg(status) + roff(QString::fromUtf8(meaning)) + u'\n';
    page += QStringLiteral(".SH EXAMPLES\n");
    for (const auto& [command, what] : kExamples)
        page += QStringLiteral(".TP\n.B ") + roff(QString::fromUtf8(command)) + u'\n' +
                roff(QString::fromUtf8(what)) + u'\n';
    page += QStringLiteral(".SH SEE ALSO\n.BR kr7300d\\-tool (1),\n.BR kr7300d\\-sim (1)\n");
    return page;
}

ParsedArguments parseInvocation(const QStringList& arguments) {
    // Common options may stand before the command; everything after it is the command's.
    QStringList before;
    int at = 0;
    for (; at < arguments.size() && arguments.at(at).startsWith(u'-'); ++at) {
        const QString& argument = arguments.at(at);
        if (argument == u"--help" || argument == u"-h")
            return printed(programHelp());
        if (argument == u"--manual")
            return printed(manualPage());
        if (argument == u"--version")
            return printed(versionText());
        before << argument;
        // A value of a common option given as a separate word.
        if (!argument.contains(u'=') &&
            findOption({kPort, kBaud, kAddress, kTimeout, kRetries}, argument.mid(2)) &&
            at + 1 < arguments.size())
            before << arguments.at(++at);
    }
    if (at >= arguments.size())
        return usage({}, before.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("no command given after the options"));

    QString name = arguments.at(at++);
    if (name == u"help") {
        if (at >= arguments.size())
            return printed(programHelp());
        name = arguments.at(at);
        if (name == u"serials" && at + 1 < arguments.size())
            name += u' ' + arguments.at(at + 1);
        for (const CommandSpec& spec : commands())
            if (name == QLatin1String(spec.name))
                return printed(commandHelp(spec.command));
        return usage({}, QStringLiteral("no such command: %1").arg(name));
    }
    if (name == u"serials") {
        if (at >= arguments.size())
            return usage(name, QStringLiteral("say 'read' or 'write'"));
        if (arguments.at(at) == u"--help" || arguments.at(at) == u"-h")
            return printed(commandHelp(Command::SerialsRead) + u'\n' + commandHelp(Command::SerialsWrite));
        name += u' ' + arguments.at(at++);
    }
    const CommandSpec* found = nullptr;
    for (const CommandSpec& spec : commands())
        if (name == QLatin1String(spec.name))
            found = &spec;
    if (!found)
        return usage({}, QStringLiteral("no such command: %1").arg(name));
    const CommandSpec& spec = *found;

    std::vector<OptionSpec> allowed = spec.options;
    for (const OptionSpec& option : commonOptions(spec))
        if (!findOption(allowed, QLatin1String(option.name)))
            allowed.push_back(option);

    // name -> value, each at most once; and the positional arguments.
    std::map<QString, QString> values;
    QStringList positional;
    const QStringList rest = before + arguments.mid(at);
    bool optionsEnd = false;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& argument = rest.at(i);
        if (optionsEnd || !argument.startsWith(u'-') || argument == u"-") {
            positional << argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnd = true;
            continue;
        }
        if (argument == u"-h" || argument == u"--help")
            return printed(commandHelp(spec.command));
        if (!argument.startsWith(QLatin1String("--")))
            return usage(name, QStringLiteral("unknown option %1").arg(argument));
        const qsizetype equals = argument.indexOf(u'=');
        const QString optionName = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const OptionSpec* option = findOption(allowed, optionName);
        if (!option)
            return usage(name, QStringLiteral("unknown option --%1").arg(optionName));
        QString value;
        if (!*option->value) {
            if (equals >= 0)
                return usage(name, QStringLiteral("--%1 takes no value").arg(optionName));
        } else if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < rest.size()) {
            value = rest.at(++i);
        } else {
            return usage(
                name,
                QStringLiteral("--%1 needs a value (%2)").arg(optionName, QLatin1String(option->value)));
        }
        if (values.count(optionName))
            return usage(name, QStringLiteral("--%1 given twice").arg(optionName));
        values[optionName] = value;
    }

    Invocation invocation;
    invocation.command = spec.command;
    invocation.retries = spec.defaultRetries;
    const auto has = [&](const char* option) { return values.count(QLatin1String(option)) > 0; };
    const auto value = [&](const char* option) { return values.at(QLatin1String(option)); };
    const auto bad = [&](const char* option, const QString& expected) {
        return usage(name, QStringLiteral("bad value for --%1: '%2' (expected %3)")
                               .arg(QLatin1String(option), value(option), expected));
    };

    if (has("port")) {
        invocation.port = value("port");
        if (invocation.port.isEmpty())
            return bad("port", QStringLiteral("COMn or a device"));
    }
    if (has("baud")) {
        if (spec.command == Command::Scan) {
            if (value("baud") == u"all") {
                invocation.scanRates = {9600, 19200, 38400};
            } else if (const auto rates = intListIn(value("baud"), kLowestRate, kHighestRate)) {
                invocation.scanRates = *rates;
            } else {
                return bad("baud", QStringLiteral("rates %1..%2, comma-separated, or all")
                                       .arg(kLowestRate)
                                       .arg(kHighestRate));
            }
        } else if (const auto rate = intIn(value("baud"), kLowestRate, kHighestRate)) {
            invocation.baud = *rate;
        } else {
            return bad("baud", QStringLiteral("a rate %1..%2").arg(kLowestRate).arg(kHighestRate));
        }
    }
    if (has("address")) {
        const auto addresses = intListIn(value("address"), kLowestAddress, kHighestAddress);
        if (!addresses || (!spec.multipleAddresses && addresses->size() != 1))
            return bad("address", spec.multipleAddresses ? QStringLiteral("addresses 1..249, comma-separated")
                                                         : QStringLiteral("an address 1..249"));
        invocation.addresses = *addresses;
    }
    if (has("timeout")) {
        if (const auto timeout = intIn(value("timeout"), 1, 60000))
            invocation.timeoutMs = *timeout;
        else
            return bad("timeout", QStringLiteral("1..60000 ms"));
    }
    if (has("retries")) {
        if (const auto retries = intIn(value("retries"), 0, 10))
            invocation.retries = *retries;
        else
            return bad("retries", QStringLiteral("0..10"));
    }

    switch (spec.command) {
    case Command::Scan:
        if (has("from")) {
            if (const auto from = intIn(value("from"), kLowestAddress, kHighestAddress))
                invocation.scanFrom = *from;
            else
                return bad("from", QStringLiteral("an address 1..249"));
        }
        if (has("to")) {
            if (const auto to = intIn(value("to"), kLowestAddress, kHighestAddress))
                invocation.scanTo = *to;
            else
                return bad("to", QStringLiteral("an address 1..249"));
        }
        if (invocation.scanFrom > invocation.scanTo)
            return usage(name, QStringLiteral("--from %1 lies after --to %2")
                                   .arg(invocation.scanFrom)
                                   .arg(invocation.scanTo));
        break;
    case Command::Read:
        if (has("count")) {
            if (const auto count = intIn(value("count"), 1, kHighestRegisters))
                invocation.registers = *count;
            else
                return bad("count", QStringLiteral("1..24"));
        }
        if (has("polls") && has("for"))
            return usage(name, QStringLiteral("give --polls or --for, not both"));
        if (has("polls")) {
            if (const auto polls = intIn(value("polls"), 1, 100000000))
                invocation.polls = *polls;
            else
                return bad("polls", QStringLiteral("1..100000000"));
        }
        if (has("for")) {
            if (const auto duration = parseDuration(value("for")))
                invocation.forMs = *duration;
            else
                return bad("for", QStringLiteral("a duration such as 30s, 500ms, 10m or 2h"));
        }
        if (has("every")) {
            if (const auto every = intIn(value("every"), 0, 3600000))
                invocation.everyMs = *every;
            else
                return bad("every", QStringLiteral("0..3600000 ms"));
        }
        if (has("format")) {
            const QString format = value("format");
            if (format == u"table")
                invocation.format = OutputFormat::Table;
            else if (format == u"csv")
                invocation.format = OutputFormat::Csv;
            else if (format == u"json")
                invocation.format = OutputFormat::Json;
            else
                return bad("format", QStringLiteral("table, csv or json"));
        }
        break;
    case Command::Address:
        if (has("set")) {
            if (const auto address = intIn(value("set"), kLowestAddress, kHighestAddress))
                invocation.newAddress = *address;
            else
                return bad("set", QStringLiteral("an address 1..249"));
        }
        break;
    case Command::Identify:
        if (positional.size() != 1)
            return usage(name, positional.isEmpty() ? QStringLiteral("give the POSITION (1..255)")
                                                    : QStringLiteral("one POSITION only"));
        if (const QString text = positional.takeFirst();
            const auto position = intIn(text, 1, kHighestPosition))
            invocation.position = *position;
        else
            return usage(name, QStringLiteral("bad POSITION '%1' (expected 1..255)").arg(text));
        break;
    case Command::Count:
        break;
    case Command::SerialsRead:
        if (has("count")) {
            if (const auto count = intIn(value("count"), 1, kHighestSerials))
                invocation.serialCount = *count;
            else
                return bad("count", QStringLiteral("1..%1").arg(kHighestSerials));
        }
        if (has("out")) {
            invocation.outFile = value("out");
            if (invocation.outFile.isEmpty())
                return bad("out", QStringLiteral("a file name"));
        }
        break;
    case Command::SerialsWrite:
        if (positional.size() != 1)
            return usage(name, positional.isEmpty() ? QStringLiteral("give the list FILE")
                                                    : QStringLiteral("one FILE only"));
        invocation.listFile = positional.takeFirst();
        if (has("from")) {
            if (const auto from = intIn(value("from"), 1, 128))
                invocation.fromEntry = *from;
            else
                return bad("from", QStringLiteral("an entry 1..128"));
        }
        if (has("to")) {
            if (const auto to = intIn(value("to"), 1, 128))
                invocation.toEntry = *to;
            else
                return bad("to", QStringLiteral("an entry 1..128"));
        }
        if (invocation.fromEntry && invocation.toEntry && *invocation.fromEntry > *invocation.toEntry)
            return usage(name, QStringLiteral("--from %1 lies after --to %2")
                                   .arg(*invocation.fromEntry)
                                   .arg(*invocation.toEntry));
        break;
    }
    if (!positional.isEmpty())
        return usage(name, QStringLiteral("unexpected argument '%1'").arg(positional.first()));

    ParsedArguments parsed;
    parsed.invocation = invocation;
    return parsed;
}
