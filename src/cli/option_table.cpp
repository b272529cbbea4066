// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/option_table.h"

#include "cli/answers.h"
#include "cli/monitor/monitor_config.h"
#include "link/connect_timeout.h"
#include "module/protocol.h"
#include "module/serial_number_list.h"

#include <limits>
#include <map>
#include <tuple>

namespace {

// The lowest module address any option accepts; the highest comes from kHighestModuleAddress, so
// address(), the read command's --address list and the scan range all share these bounds.
constexpr int kLowestAddress = 1;
// Bounds for a single --baud rate and for each rate in scan's --baud list; readValue rejects
// anything outside 300..4000000 before a store runs.
constexpr int kLowestRate = 300;
constexpr int kHighestRate = 4000000;
// A position is one byte of the frame.
constexpr int kHighestPosition = std::numeric_limits<quint8>::max();
// What the window's tables hold: serial numbers read back, and entries of a list file.
constexpr int kHighestSerials = int(std::tuple_size_v<SnTableArray>) - 1;
// Both limits are one less than the element count of the window's table types, so a --count of
// serials or a --from/--to entry can never be larger than that count minus one.
constexpr int kHighestListEntry = int(std::tuple_size_v<SnFileLinesArray>) - 1;

// Builds a Number spec; `unit` goes after the range in rangeText and after the default in
// optionHelp, so number(1, 60000, " ms") shows as "1..60000 ms" and a default of 5000 as "(default
// 5000 ms)". The unit therefore needs its own leading space.
ValueSpec number(int low, int high, const QString& unit = {}) {
    return {.kind = ValueKind::Number, .low = low, .high = high, .unit = unit};
}
// Shared by --address, scan's --from/--to and address's --set, so changing the module address
// range here changes all of them at once.
ValueSpec address() {
    return number(kLowestAddress, kHighestModuleAddress);
}
// Text values are only rejected when empty (see readValue); no range is shown for them in the
// help.
ValueSpec text() {
    return {.kind = ValueKind::Text};
}

// The common options; `retries` is the command's default.
OptionSpec portOption() {
    // No defaultValue, only defaultText: the help prints "Default: ..." rather than "(default
    // ...)", and the store copies the raw string, leaving the COMn, device and URL forms to be
    // told apart after parsing.
    return {.name = QStringLiteral("port"),
            .shortName = u'p',
            .valueName = QStringLiteral("COMn|DEVICE|URL"),
            .value = text(),
            .defaultText = QStringLiteral("the port saved in the window's comm.set"),
            .help = QStringLiteral("The serial port: COMn as the window names it (mapped to a device as the "
                                   "window maps it: KR7300_COMn, ports.map, else /dev/ttyS(n-1)), a "
                                   "device such as /dev/ttyUSB0, or a serial device server on the network: "
                                   "tcp://HOST:PORT passing the RTU bytes as they are (RTU over TCP), "
                                   "mbap://HOST:PORT a Modbus TCP gateway; HOST a name, an IPv4 address "
                                   "or an IPv6 address in brackets"),
            .store = [](Invocation& i, const OptionValue& v) { i.port = std::get<QString>(v); }};
}
// Used for every command that takes one rate; scan leaves it out and brings its own --baud of kind
// Rates, which stores into scanRates instead of baud.
OptionSpec baudOption() {
    return {.name = QStringLiteral("baud"),
            .shortName = u'b',
            .valueName = QStringLiteral("RATE"),
            .value = number(kLowestRate, kHighestRate),
            .defaultText = QStringLiteral("the rate saved in comm.set, else 9600"),
            .help = QStringLiteral("Line speed; for a device server, the speed set on its serial side "
                                   "(the timeouts follow it)"),
            .store = [](Invocation& i, const OptionValue& v) { i.baud = std::get<int>(v); }};
}
// Stores a one-element list into the same addresses field the read command's NumberList fills, so
// later code reads addresses in one way whichever option set it.
OptionSpec addressOption() {
    return {.name = QStringLiteral("address"),
            .shortName = u'a',
            .valueName = QStringLiteral("N"),
            .value = address(),
            .defaultValue = QStringLiteral("1"),
            .help = QStringLiteral("The module's address"),
            .store = [](Invocation& i, const OptionValue& v) { i.addresses = {std::get<int>(v)}; }};
}
// The range is 1..60000 ms; with no defaultValue, an unset timeout stays whatever Invocation
// starts with, and defaultText only describes the computed wait to the user.
OptionSpec timeoutOption() {
    return {.name = QStringLiteral("timeout"),
            .valueName = QStringLiteral("MS"),
            .value = number(1, 60000, QStringLiteral(" ms")),
            .defaultText = QStringLiteral("the answer's own time on the line at the rate in use, plus a "
                                          "margin for USB adapters, and for a device server 100 ms more "
                                          "for the network"),
            .help = QStringLiteral("How long to wait for each answer"),
            .store = [](Invocation& i, const OptionValue& v) { i.timeoutMs = std::get<int>(v); }};
}
// The bounds and default come from the link's connect-timeout constants as millisecond counts,
// converted to int for ValueSpec; defaultValue is text, so the default is turned into a string
// here.
OptionSpec connectTimeoutOption() {
    return {.name = QStringLiteral("connect-timeout"),
            .valueName = QStringLiteral("MS"),
            .value = number(int(kShortestConnectTimeout.count()), int(kLongestConnectTimeout.count()),
                            QStringLiteral(" ms")),
            .defaultValue = QString::number(kDefaultConnectTimeout.count()),
            .help = QStringLiteral("How long connecting to a device server (tcp:// or mbap://) may take"),
            .store = [](Invocation& i, const OptionValue& v) { i.connectTimeoutMs = std::get<int>(v); }};
}
// The default is rendered as text for each command; commonOptionSpecs later gathers these strings
// from all commands to describe the differing defaults in one place.
OptionSpec retriesOption(int retries) {
    return {.name = QStringLiteral("retries"),
            .valueName = QStringLiteral("N"),
            .value = number(0, 10),
            .defaultValue = QString::number(retries),
            .help = QStringLiteral("Send a request again this many times when its answer is missing or "
                                   "spoilt on the line"),
            .store = [](Invocation& i, const OptionValue& v) { i.retries = std::get<int>(v); }};
}
// Takes no value name; its store ignores the value it is given and only switches trace on, so
// repeating --trace has the same effect as giving it once.
OptionSpec traceOption() {
    return {.name = QStringLiteral("trace"),
            .help = QStringLiteral("Print every request and reply on standard error as it happens, one line "
                                   "each: the time with milliseconds, tx or rx, the bytes in hex, and for a "
                                   "reply its status and how long after the request it came (\"-\" for no "
                                   "bytes), the lines the window's traffic log saves"),
            .store = [](Invocation& i, const OptionValue&) { i.trace = true; }};
}
// Carries only a name, a short name and help text: it sets no value kind and no store.
OptionSpec helpOption() {
    return {
        .name = QStringLiteral("help"), .shortName = u'h', .help = QStringLiteral("Show this help and exit")};
}

// The common options a command takes: the port, the others as said, and help.
struct Common {
    // Commands that bring their own --baud or --address turn these off so the option is not listed
    // twice.
    bool baud = true;
    bool address = true;
    // Becomes the --retries default shown and used by the command; 0 unless a command asks for
    // more.
    int retries = 0;
};
// The options come out in this order: port, baud and address when taken, then timeout,
// connect-timeout, retries, trace and help; every command built with this gets all but the two
// switchable ones.
std::vector<OptionSpec> common(Common takes) {
    std::vector<OptionSpec> options{portOption()};
    if (takes.baud)
        options.push_back(baudOption());
    if (takes.address)
        options.push_back(addressOption());
    options.push_back(timeoutOption());
    options.push_back(connectTimeoutOption());
    options.push_back(retriesOption(takes.retries));
    options.push_back(traceOption());
    options.push_back(helpOption());
    return options;
}

// Both baud and address are off in common(): scan's own --baud takes a list of rates and its
// --from/--to take the addresses, so the single-value forms would clash with them.
CommandSpec scanCommand() {
    return {
        .command = Command::Scan,
        .name = QStringLiteral("scan"),
        .summary = QStringLiteral("find the modules on the line"),
        .description = QStringLiteral(
            "Asks every address in the range at each rate whether a module is there and lists those that "
            "answer, one line each: address, rate, and the number of sensors the module reports. Any "
            "answer, even an exception, counts as a module. Each address is given, unless --timeout says "
            "otherwise, the time a probe and its answer take on the line plus 20 ms: shorter than other "
            "commands wait, as most addresses have nobody. On a terminal, a progress bar counts the "
            "modules as they answer; in a pipe, plain lines. Ctrl-C ends the scan at once, the address being "
            "asked left unanswered, and lists those that answered so far. Ends with status 4 when no module "
            "answered."),
        .own = {{.name = QStringLiteral("baud"),
                 .shortName = u'b',
                 .valueName = QStringLiteral("RATES"),
                 .value = {.kind = ValueKind::Rates, .low = kLowestRate, .high = kHighestRate},
                 .defaultText = QStringLiteral("the rate saved in comm.set, else 9600"),
                 .help = QStringLiteral("Rates to try"),
                 .store = [](Invocation& i, const OptionValue& v) { i.scanRates = std::get<QList<int>>(v); }},
                {.name = QStringLiteral("from"),
                 .valueName = QStringLiteral("N"),
                 .value = address(),
                 .defaultValue = QStringLiteral("1"),
                 .help = QStringLiteral("First address"),
                 .store = [](Invocation& i, const OptionValue& v) { i.scanFrom = std::get<int>(v); }},
                {.name = QStringLiteral("to"),
                 .valueName = QStringLiteral("N"),
                 .value = address(),
                 .defaultValue = QStringLiteral("247"),
                 .help = QStringLiteral("Last address"),
                 .store = [](Invocation& i, const OptionValue& v) { i.scanTo = std::get<int>(v); }}},
        .common = common({.baud = false, .address = false}),
    };
}

// Takes its own --address as a comma-separated list, so the common single address is turned off;
// the common --baud stays, as read uses one rate.
CommandSpec readCommand() {
    return {
        .command = Command::Read,
        .name = QStringLiteral("read"),
        .summary = QStringLiteral("read the temperatures"),
        .description = QStringLiteral(
            "Reads the temperature registers of each module in turn on one port and prints one record per "
            "poll and module: its time (ISO 8601, milliseconds, local time with its offset), the address, "
            "the status, its detail where it has one, and the temperatures in degrees Celsius with two "
            "decimals, a column per sensor (T1 for the first register). A sensor position with no sensor "
            "(FFFF) is an empty CSV cell, null in JSON and \"-\" in the table. A poll that fails (no reply, "
            "a cut or corrupt answer, an exception) is printed with its status and no temperature, and the "
            "polls of each status are counted at the end (on standard output for the table, on standard "
            "error for CSV and JSON). Without --polls and --for, one poll; with --every alone, polls until "
            "Ctrl-C. Ends with status 4 when a poll went unanswered, 5 when an answer was bad."),
        .own =
            {{.name = QStringLiteral("address"),
              .shortName = u'a',
              .valueName = QStringLiteral("N[,M,...]"),
              .value = {.kind = ValueKind::NumberList, .low = kLowestAddress, .high = kHighestModuleAddress},
              .defaultValue = QStringLiteral("1"),
              .help = QStringLiteral("Addresses to poll"),
              .store = [](Invocation& i, const OptionValue& v) { i.addresses = std::get<QList<int>>(v); }},
             {.name = QStringLiteral("first"),
              .shortName = u'r',
              .valueName = QStringLiteral("SENSOR"),
              .value = number(1, kRegisterCount),
              .defaultValue = QStringLiteral("1"),
              .help = QStringLiteral("The sensor to start at (its register + 1)"),
              .store = [](Invocation& i, const OptionValue& v) { i.firstSensor = std::get<int>(v); }},
             {.name = QStringLiteral("count"),
              .shortName = u'c',
              .valueName = QStringLiteral("N"),
              .value = number(1, kRegisterCount),
              .defaultText = QStringLiteral("every sensor from --first to %1").arg(kRegisterCount),
              .help = QStringLiteral("Sensors (registers) to read"),
              .store = [](Invocation& i, const OptionValue& v) { i.registers = std::get<int>(v); }},
             {.name = QStringLiteral("polls"),
              .valueName = QStringLiteral("K"),
              .value = number(1, 100000000),
              .defaultText = QStringLiteral("1, or with --every alone until Ctrl-C"),
              .help = QStringLiteral("Polls of each module"),
              .store = [](Invocation& i, const OptionValue& v) { i.polls = std::get<int>(v); }},
             {.name = QStringLiteral("for"),
              .valueName = QStringLiteral("DURATION"),
              .value = {.kind = ValueKind::Duration},
              .help = QStringLiteral("Poll for this long instead of --polls"),
              .note = QStringLiteral(
                  "Counted from the start; the run ends at that time even while a poll "
                  "waits for its answer, which then gives no record. A run in which no poll ended "
                  "at all exits 4, as one that heard nothing."),
              .store = [](Invocation& i, const OptionValue& v) { i.forMs = std::get<qint64>(v); }},
             {.name = QStringLiteral("every"),
              .shortName = u'l',
              .valueName = QStringLiteral("MS"),
              .value = number(0, 3600000, QStringLiteral(" ms")),
              .defaultValue = QStringLiteral("1000"),
              .help = QStringLiteral("Time from one poll's start to the next's"),
              .note =
                  QStringLiteral("A poll that takes longer (retries, several modules) is followed by "
                                 "the next at once. With several addresses, one poll reads each in turn."),
              .store = [](Invocation& i, const OptionValue& v) { i.everyMs = std::get<int>(v); }},
             {.name = QStringLiteral("format"),
              .valueName = QStringLiteral("FORMAT"),
              .value = {.kind = ValueKind::Choice,
                        .choices = {QStringLiteral("table"), QStringLiteral("csv"), QStringLiteral("json")}},
              .defaultValue = QStringLiteral("table"),
              .help = QStringLiteral("Output"),
              .note = QStringLiteral("JSON is one object per line."),
              .store = [](Invocation& i,
                          const OptionValue& v) { i.format = OutputFormat(std::get<int>(v)); }}},
        .common = common({.baud = true, .address = false}),
    };
}

// Starts from the common options with retries 2 and rewrites only the --address entry in place;
// every other option stays as common() made it.
CommandSpec addressCommand() {
    std::vector<OptionSpec> options = common({.retries = 2});
    for (OptionSpec& option : options) {
        if (option.name != u"address")
            continue;
        // Clearing the default makes optionHelp drop "(default 1)" and print the defaultText
        // instead, matching a command that reads the address by broadcast when none is given.
        option.defaultValue.clear();
        option.defaultText = QStringLiteral("read by broadcast from the one module on the line");
        option.help = QStringLiteral("The module's address before the change");
        option.note = QStringLiteral("Only with --set.");
    }
    return {
        .command = Command::Address,
        .name = QStringLiteral("address"),
        .summary = QStringLiteral("read or change the module's address"),
        .description =
            QStringLiteral(
                "Without --set: asks the module's address by broadcast and prints it; only one module may be "
                "on the line, as every module answers a broadcast. With --set: changes the address of the "
                "module at --address to NEW (without --address, of the one module on the line, whose address "
                "is read first) and checks that the module answers from NEW; prints NEW. A garbled answer to "
                "a broadcast (%1) is taken for several modules answering at once: use scan to find them.")
                .arg(garbledStatusWords()),
        .own = {{.name = QStringLiteral("set"),
                 .valueName = QStringLiteral("NEW"),
                 .value = address(),
                 .help = QStringLiteral("The new address"),
                 .store = [](Invocation& i, const OptionValue& v) { i.newAddress = std::get<int>(v); }}},
        .common = options,
    };
}

// common({}) keeps baud and address and gives retries 0; the POSITION operand is 1..255, the range
// of one byte of the frame.
CommandSpec identifyCommand() {
    return {
        .command = Command::Identify,
        .name = QStringLiteral("identify"),
        .summary = QStringLiteral("identify a newly attached sensor into a position"),
        .description = QStringLiteral("Has the module identify the sensor just attached and store its serial "
                                      "number at POSITION; prints the serial number."),
        .common = common({}),
        .operand =
            OperandSpec{.name = QStringLiteral("POSITION"),
                        .noun = QStringLiteral("the POSITION"),
                        .value = number(1, kHighestPosition),
                        .help = QStringLiteral("Where the module stores the number"),
                        .store = [](Invocation& i, const OptionValue& v) { i.position = std::get<int>(v); }},
    };
}

// No --address, since the request is a broadcast; retries 2 as for the other broadcast-based and
// write commands.
CommandSpec countCommand() {
    return {
        .command = Command::Count,
        .name = QStringLiteral("count"),
        .summary = QStringLiteral("count the attached sensors"),
        .description =
            QStringLiteral(
                "Asks by broadcast how many sensors are attached and prints the number. Only one module may "
                "be "
                "on the line: a garbled answer (%1) is taken for several modules answering at once.")
                .arg(garbledStatusWords()),
        .common = common({.address = false, .retries = 2}),
    };
}

// The default count is kRegisterCount, one position per sensor, but the range goes up to
// kHighestSerials.
CommandSpec serialsReadCommand() {
    return {
        .command = Command::SerialsRead,
        .name = QStringLiteral("serials read"),
        .summary = QStringLiteral("read the stored serial numbers into a list file"),
        .description = QStringLiteral(
            "Reads the serial numbers stored at positions 1..N and writes them in the window's list file "
            "format (the window's import reads it): the count, then one quoted number a line, CR LF after "
            "every line. The file is written whole or not at all: when any position fails, nothing is "
            "written. A progress bar on a terminal."),
        .own = {{.name = QStringLiteral("count"),
                 .shortName = u'c',
                 .valueName = QStringLiteral("N"),
                 .value = number(1, kHighestSerials),
                 .defaultValue = QString::number(kRegisterCount), // a position for each sensor
                 .help = QStringLiteral("Positions to read"),
                 .store = [](Invocation& i, const OptionValue& v) { i.serialCount = std::get<int>(v); }},
                {.name = QStringLiteral("out"),
                 .valueName = QStringLiteral("FILE"),
                 .value = text(),
                 .defaultText = QStringLiteral("standard output"),
                 .help = QStringLiteral("Write the list here"),
                 .store = [](Invocation& i, const OptionValue& v) { i.outFile = std::get<QString>(v); }}},
        .common = common({.retries = 2}),
    };
}

// --to has no defaultValue, so its default is only described; the entries of the file are read
// from the FILE operand, and --from/--to are bounded by kHighestListEntry.
CommandSpec serialsWriteCommand() {
    return {
        .command = Command::SerialsWrite,
        .name = QStringLiteral("serials write"),
        .summary = QStringLiteral("write the serial numbers of a list file into the module"),
        .description = QStringLiteral(
            "Writes entry I of the list file (the window's format) to position I, for each entry from "
            "--from to --to, and checks that the module echoes each number back. Empty entries are "
            "skipped. The whole file is checked before the first request: a malformed file sends nothing, "
            "and neither does an entry whose last byte is not the check byte of the seven before it (each "
            "is named) unless --force. Reports each entry that failed. A progress bar on a terminal. "
            "Ctrl-C ends it at once: the entry on the wire cannot be taken back, and its echo is not "
            "waited for (that wait may last the timeout and every retry, and a retry would write again "
            "after Ctrl-C); it is named as unconfirmed, and serials read shows whether the module took it."),
        .own = {{.name = QStringLiteral("from"),
                 .valueName = QStringLiteral("I"),
                 .value = number(1, kHighestListEntry),
                 .defaultValue = QStringLiteral("1"),
                 .help = QStringLiteral("First entry to write"),
                 .store = [](Invocation& i, const OptionValue& v) { i.fromEntry = std::get<int>(v); }},
                {.name = QStringLiteral("to"),
                 .valueName = QStringLiteral("J"),
                 .value = number(1, kHighestListEntry),
                 .defaultText = QStringLiteral("the file's last"),
                 .help = QStringLiteral("Last entry to write"),
                 .store = [](Invocation& i, const OptionValue& v) { i.toEntry = std::get<int>(v); }},
                {.name = QStringLiteral("force"),
                 .help =
                     QStringLiteral("Write entries whose check byte is wrong too, with a warning for each"),
                 .store = [](Invocation& i, const OptionValue&) { i.force = true; }}},
        .common = common({.retries = 2}),
        .operand = OperandSpec{.name = QStringLiteral("FILE"),
                               .noun = QStringLiteral("the list FILE"),
                               .value = text(),
                               .help = QStringLiteral("The list file, as the window saves it"),
                               .store = [](Invocation& i,
                                           const OptionValue& v) { i.listFile = std::get<QString>(v); }},
    };
}

// Only --help from the common options: the port, rate and addresses of each line come from the
// configuration, not the command line.
CommandSpec monitorCommand() {
    return {
        .command = Command::Monitor,
        .name = QStringLiteral("monitor"),
        .summary = QStringLiteral("poll every module of every line and publish to an MQTT broker"),
        .description = QStringLiteral(
            "A daemon: polls the modules of each line of its configuration (lines side by side, the modules "
            "of a line in turn) and publishes every poll to an MQTT broker, with each module's availability "
            "and the daemon's status, as the topics below say. Every answer is checked as read checks it: a "
            "corrupt answer is a status, never a temperature. A module that stops answering is offline after "
            "offline_after polls and asked again after a backoff that doubles up to backoff_max, so that it "
            "never slows the others; a port that goes away is opened again every few seconds. While the "
            "broker "
            "is away, polling goes on and the state messages wait in a bounded queue (queue_messages, "
            "queue_mib; past them the oldest are dropped and counted), published in order with their own "
            "times "
            "once it is back. SIGTERM or Ctrl-C publishes offline for every module and the daemon, "
            "disconnects "
            "cleanly and exits 0; SIGHUP reads the configuration again (a bad one is reported and the "
            "running "
            "one kept). Every mistake in the configuration names its file, line and key and exits 2 before "
            "anything is opened or published; a configuration, password file or private key that every user "
            "may read is refused. The log goes to standard error, with syslog priorities under systemd."),
        .own = {{.name = QStringLiteral("config"),
                 .valueName = QStringLiteral("FILE"),
                 .value = text(),
                 .defaultValue = kDefaultMonitorConfig,
                 .help = QStringLiteral("The configuration (INI)"),
                 .store = [](Invocation& i, const OptionValue& v) { i.configFile = std::get<QString>(v); }},
                {.name = QStringLiteral("check"),
                 .help = QStringLiteral("Read and check the configuration, print what would be polled and "
                                        "published, and exit: nothing is opened or sent"),
                 .store = [](Invocation& i, const OptionValue&) { i.check = true; }}},
        .common = {helpOption()},
    };
}

// The order here is the order of the table; specOf falls back to its first entry, scan, and
// commonOptionSpecs lists command names in this order under each retries default.
std::vector<CommandSpec> makeCommands() {
    return {scanCommand(),  readCommand(),        addressCommand(),      identifyCommand(),
            countCommand(), serialsReadCommand(), serialsWriteCommand(), monitorCommand()};
}

// "a, b or c"; "a, b and c" with `conjunction` "and".
QString joinedWords(const QStringList& words, const QString& conjunction = QStringLiteral("or")) {
    // An empty list gives an empty string and a single word comes back unchanged; from two words
    // on, for example table, csv and json, the result is "table, csv or json".
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + u' ' + conjunction + u' ' +
           words.last();
}

} // namespace

// A function-local static, built on the first call only; later calls return the same vector, so
// references into it stay valid for the life of the process.
const std::vector<CommandSpec>& commandSpecs() {
    static const std::vector<CommandSpec> table = makeCommands();
    return table;
}

// A linear search over eight entries; a command with no spec returns the first one (scan) instead
// of failing, so a caller always gets a reference.
const CommandSpec& specOf(Command command) {
    for (const CommandSpec& spec : commandSpecs())
        if (spec.command == command)
            return spec;
    // Reached only when no spec carries `command`; the table is never empty, so front() always
    // exists.
    return commandSpecs().front();
}

// Built once, like the command table, and only after it, since the lambda reads commandSpecs() to
// learn each command's retries default.
const std::vector<OptionSpec>& commonOptionSpecs() {
    static const std::vector<OptionSpec> options = [] {
        // Every common option, switchable ones included, in the order common() uses;
        // retriesOption(0) is a placeholder whose default is replaced below.
        std::vector<OptionSpec> all{
            portOption(),           baudOption(),     addressOption(), timeoutOption(),
            connectTimeoutOption(), retriesOption(0), traceOption(),   helpOption()};
        // The retries' default differs between commands: say each.
        std::map<QString, QStringList> byDefault;
        // Groups command names by their retries default text; monitor has no --retries and is left
        // out.
        for (const CommandSpec& spec : commandSpecs())
            for (const OptionSpec& option : spec.common)
                if (option.name == u"retries")
                    byDefault[option.defaultValue] << spec.name;
        QStringList defaults;
        // std::map orders the keys as strings; for the table above this gives "0 for scan, read
        // and identify; 2 for address, count, serials read and serials write".
        for (const auto& [value, names] : byDefault)
            defaults << value + QStringLiteral(" for ") + joinedWords(names, QStringLiteral("and"));
        for (OptionSpec& option : all) {
            if (option.name != u"retries")
                continue;
            // Cleared so optionHelp shows no single "(default N)", only the per-command text set
            // on the next line.
            option.defaultValue.clear();
            option.defaultText = defaults.join(QStringLiteral("; "));
        }
        return all;
    }();
    return options;
}

// The rates scan's "all" stands for, also listed in scan's help text by rangeText.
const QList<int>& allScanRates() {
    static const QList<int> rates{9600, 19200, 38400};
    return rates;
}

// The span is built for every kind but only Number, NumberList and Rates use it; Switch and Text
// give an empty string, which optionHelp takes as "no range".
QString rangeText(const ValueSpec& value) {
    const QString span = QStringLiteral("%1..%2").arg(value.low).arg(value.high);
    switch (value.kind) {
    case ValueKind::Switch:
    case ValueKind::Text:
        return {};
    case ValueKind::Number:
        return span + value.unit;
    case ValueKind::NumberList:
        return span + QStringLiteral(" each, comma-separated");
    // For scan's --baud this gives "rates 300..4000000, comma-separated, or all (9600, 19200 and
    // 38400)".
    case ValueKind::Rates: {
        QStringList rates;
        for (int rate : allScanRates())
            rates << QString::number(rate);
        return QStringLiteral("rates %1, comma-separated, or all (%2)")
            .arg(span, joinedWords(rates, QStringLiteral("and")));
    }
    case ValueKind::Duration:
        return QStringLiteral("a duration such as 30s, 500ms, 10m or 2h (a plain number is seconds)");
    case ValueKind::Choice:
        return joinedWords(value.choices);
    }
    // Reached only for a kind value outside the enumerators listed; returns no range text.
    return {};
}

// Assembled as help, ": range", " (default value+unit)", a full stop, " Default: text." and the
// note; for connect-timeout this reads "...: MIN..MAX ms (default D ms)." with the link's bounds,
// while for port it ends with "Default: the port saved in the window's comm.set."
QString optionHelp(const OptionSpec& option) {
    QString text = option.help;
    if (const QString range = rangeText(option.value); !range.isEmpty())
        text += QStringLiteral(": ") + range;
    // A defaultValue and a defaultText may both be set; both are then printed, the first in
    // brackets before the full stop, the second after it.
    if (!option.defaultValue.isEmpty())
        text += QStringLiteral(" (default %1)").arg(option.defaultValue + option.value.unit);
    text += u'.';
    if (!option.defaultText.isEmpty())
        text += QStringLiteral(" Default: ") + option.defaultText + u'.';
    if (!option.note.isEmpty())
        text += u' ' + option.note;
    return text;
}

// For example "-p, --port COMn|DEVICE|URL", or "--timeout MS" for an option with no short name; a
// switch such as --trace gets no value name.
QString optionHeading(const OptionSpec& option) {
    QString heading = option.shortName.isNull() ? QString() : QStringLiteral("-%1, ").arg(option.shortName);
    heading += QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        heading += u' ' + option.valueName;
    return heading;
}

namespace {

// Accepts only plain decimal digits; leading zeros are allowed, so "0042" reads as 42, while "",
// "+5", "-1" and " 5" are refused.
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

// Splits on commas and checks each item with intIn, so "1,,2" or a trailing comma fails the whole
// list; repeated values are kept once in first-seen order, "3,1,3" giving 3 and 1.
std::optional<QList<int>> intListIn(const QString& text, int low, int high) {
    QList<int> values;
    for (const QString& item : text.split(u',')) {
        const auto value = intIn(item, low, high);
        if (!value)
            return std::nullopt;
        // Dropping a repeat means an address or rate given twice is polled or tried once.
        if (!values.contains(*value))
            values << *value;
    }
    return values;
}

} // namespace

// Turns the text after an option into the variant its store reads with std::get, so the kind
// chosen here must match what that store asks for; nullopt means the text is refused.
std::optional<OptionValue> readValue(const ValueSpec& value, const QString& text) {
    switch (value.kind) {
    case ValueKind::Switch:
        // A switch takes no text; the empty value only lets the store run.
        return OptionValue{};
    case ValueKind::Number:
        if (const auto number = intIn(text, value.low, value.high))
            return OptionValue{*number};
        return std::nullopt;
    case ValueKind::NumberList:
        if (const auto numbers = intListIn(text, value.low, value.high))
            return OptionValue{*numbers};
        return std::nullopt;
    case ValueKind::Rates:
        // Only the exact, case-sensitive word "all" selects the built-in rates; anything else must
        // be a list of numbers in range.
        if (text == u"all")
            return OptionValue{allScanRates()};
        if (const auto rates = intListIn(text, value.low, value.high))
            return OptionValue{*rates};
        return std::nullopt;
    case ValueKind::Duration:
        // The --for store reads the result as qint64.
        if (const auto duration = parseDuration(text))
            return OptionValue{*duration};
        return std::nullopt;
    case ValueKind::Choice:
        // The value is the choice's index, not its text; read's --format store casts it to
        // OutputFormat, so the order of the choices there decides which format each word selects.
        if (const qsizetype index = value.choices.indexOf(text); index >= 0)
            return OptionValue{int(index)};
        return std::nullopt;
    case ValueKind::Text:
        // An empty string, as from --out= or an empty operand, is refused here rather than stored.
        if (text.isEmpty())
            return std::nullopt;
        return OptionValue{text};
    }
    return std::nullopt;
}
