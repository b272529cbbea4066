// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The options that Qt's application object (QGuiApplication, QApplication, the X11 platform)
// takes out of the arguments before our parser sees them, with whether each takes a value.
struct QtOption {
    // Option name as written without its dash, e.g. "platform" for -platform.
    const char* name;
    bool takesValue;
};
// When given `QtOptions::Present`, parseArguments registers each entry as a hidden option, so that
// Qt's own words still in the arguments are not refused as unknown; entries with a value also take
// their next argument, as in "-style fusion".
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"geometry", true},
    {"title", true},           {"icon", true},
    {"display", true},         {"name", true},
    {"visual", true},          {"session", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", true},   {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"testability", false},
};

// Qt names the program in the usage line after the application object, which does not exist yet
// when --help is answered without a display: name it from the arguments.
QString helpNaming(const QCommandLineParser& parser, const QString& program) {
    // Qt's help text begins "Usage: NAME [options]"; the span between the 7 characters of "Usage:
    // " and " [options]" is replaced by `program`, e.g. "Usage: x [options]" with program
    // "./kr7300d-tool" becomes "Usage: ./kr7300d-tool [options]".
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype lineEnd = text.indexOf(u'\n');
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    // The replacement is made only when " [options]" lies on the first line, so a match further
    // down the help is never touched.
    if (text.startsWith(usage) && options > 0 && (lineEnd < 0 || options < lineEnd))
        text.replace(usage.size(), options - usage.size(), program);
    return text;
}

// Plain decimal milliseconds in the range, no sign, no blanks: what kr7300d's option takes.
std::optional<std::chrono::milliseconds> connectTimeoutFromText(const QString& text) {
    // Enough digits for the longest; a longer text is out of range before it could overflow.
    constexpr qsizetype kMostDigits = 9;
    // Refuses the empty text and any sign, blank or other non-digit, so "+500" and " 500" both
    // fail; leading zeros pass, so "0500" reads as 500.
    if (text.isEmpty() || text.size() > kMostDigits ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // At most nine digits, so the value is below 10^9 and fits a long long.
    const std::chrono::milliseconds timeout(text.toLongLong());
    if (timeout < kShortestConnectTimeout || timeout > kLongestConnectTimeout)
        return std::nullopt;
    return timeout;
}

} // namespace

// Uses parse(), not process(), so nothing ends the process here; each outcome, including help,
// version and mistakes, comes back in the returned CommandLine, and the first mistake found ends
// the checking.
CommandLine parseArguments(const QStringList& arguments, QtOptions qt) {
    QCommandLineParser parser;
    if (qt == QtOptions::Present) {
        // Qt's own options are single-dash words (-platform xcb); ours read the same either way.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        for (const QtOption& option : kQtOptions) {
            QCommandLineOption known(QString::fromLatin1(option.name));
            if (option.takesValue)
                known.setValueName(QStringLiteral("value"));
            // Hidden, so --help lists only the tool's own options.
            known.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(known);
        }
    }
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the KR7300D Modbus RTU temperature acquisition module."));
    // Qt adds --help-all along with the help option but gives no option object for it, so it is
    // checked by name further down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption sensorOperations(
        QStringLiteral("sensor-operations"),
        QStringLiteral(
            "Also open the sensor operations window (传感器操作区): identify and count sensors, "
            "read, save, import and write serial numbers, with the observation text beside them."));
    parser.addOption(sensorOperations);
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Also open the record window (温度记录): every temperature the polling reads, "
                       "checked, in a table and a live plot, and recorded to CSV on request."));
    parser.addOption(record);
    const QCommandLineOption recordFile(
        QStringLiteral("record-file"),
        QStringLiteral("Open the record window and record every register read into PATH from the start "
                       "(for unattended runs); later files go beside it."),
        QStringLiteral("PATH"));
    parser.addOption(recordFile);
    const QCommandLineOption scan(
        QStringLiteral("scan"),
        QStringLiteral(
            "Also open the bus scan window (总线扫描): find the modules on the open port at the rates "
            "and addresses chosen, and take one's address and rate into the window."));
    parser.addOption(scan);
    const QCommandLineOption traffic(
        QStringLiteral("traffic"),
        QStringLiteral("Also open the traffic log (通讯记录): every request and reply of the window and its "
                       "companions with its time, bytes, verdict and reply time, counted per verdict."));
    parser.addOption(traffic);
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Map port COMn (1 to 16) to DEVICE for this run, e.g. --port COM4=/dev/ttyUSB0. "
                       "Repeat it for more ports. It wins over the variable KR7300_COMn, which wins over "
                       "the mapping file ports.map beside comm.set."),
        QStringLiteral("COMn=DEVICE"));
    parser.addOption(port);
    const QCommandLineOption connectTimeout(
        QStringLiteral("connect-timeout"),
        QStringLiteral("How long connecting to a device server (a port mapped to tcp://HOST:PORT or "
                       "mbap://HOST:PORT) may take: %1..%2 ms (default %3 ms).")
            .arg(kShortestConnectTimeout.count())
            .arg(kLongestConnectTimeout.count())
            .arg(kDefaultConnectTimeout.count()),
        QStringLiteral("MS"));
    parser.addOption(connectTimeout);

    CommandLine options;
    // Messages are prefixed with the program as it was invoked; an empty argument list falls back
    // to the application name.
    const QString program = arguments.isEmpty() ? QCoreApplication::applicationName() : arguments.first();
    // Unknown options and a value-taking option with no value fail here, e.g. "--port" given last.
    if (!parser.parse(arguments)) {
        options.exitCode = kUsageError;
        options.output = QStringLiteral("%1: %2\n").arg(program, parser.errorText());
        return options;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        options.exitCode = EXIT_SUCCESS;
        options.output = helpNaming(parser, program);
        return options;
    }
    if (parser.isSet(version)) {
        options.exitCode = EXIT_SUCCESS;
        options.output = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                       QCoreApplication::applicationVersion());
        return options;
    }
    // Each --port value is checked in order; the first malformed one ends with the usage status
    // and names the offending text.
    for (const QString& value : parser.values(port)) {
        const auto mapping = parsePortMapping(value);
        if (!mapping) {
            options.exitCode = kUsageError;
            options.output = QStringLiteral("%1: --port expects COMn=DEVICE with n from %2 to %3, e.g. "
                                            "--port COM4=/dev/ttyUSB0; got \"%4\"\n")
                                 .arg(program)
                                 .arg(kFirstPort)
                                 .arg(kLastPort)
                                 .arg(value);
            return options;
        }
        options.ports.insert(mapping->first, mapping->second); // the last one for a port wins
    }
    // Every value is checked even though only the last one is kept, so a bad earlier value still
    // fails the run.
    for (const QString& value : parser.values(connectTimeout)) { // the last one wins
        const auto timeout = connectTimeoutFromText(value);
        if (!timeout) {
            options.exitCode = kUsageError;
            options.output =
                QStringLiteral("%1: --connect-timeout expects milliseconds from %2 to %3; got \"%4\"\n")
                    .arg(program)
                    .arg(kShortestConnectTimeout.count())
                    .arg(kLongestConnectTimeout.count())
                    .arg(value);
            return options;
        }
        options.connectTimeout = *timeout;
    }
    options.sensorOperations = parser.isSet(sensorOperations);
    // value() is empty both when the option is absent and when it is given an empty value
    // (--record-file=); isSet tells these apart.
    options.recordFile = parser.value(recordFile);
    if (parser.isSet(recordFile) && options.recordFile.isEmpty()) {
        options.exitCode = kUsageError;
        options.output = QStringLiteral("%1: --record-file expects a file path\n").arg(program);
        return options;
    }
    // A record file implies the record window, even without --record.
    options.record = parser.isSet(record) || !options.recordFile.isEmpty();
    options.scan = parser.isSet(scan);
    options.traffic = parser.isSet(traffic);
    return options;
}

int printAndEnd(const CommandLine& options) {
    // With no exit code set, the status counts as success, and the output goes to standard output.
    const int status = options.exitCode.value_or(EXIT_SUCCESS);
    // Converted to the local 8-bit encoding for the terminal.
    const QByteArray text = options.output.toLocal8Bit();
    std::fputs(text.constData(), status == EXIT_SUCCESS ? stdout : stderr);
    // Flushing every C stream puts the text out before the caller ends the process.
    std::fflush(nullptr);
    return status;
}

CommandLine parseCommandLine(const QCoreApplication& app) {
    Q_UNUSED(app); // the arguments it has left after taking Qt's own
    // QCoreApplication::arguments() is read after the application object exists, so Qt's own
    // options have already been taken out and the default `TakenOut` applies.
    const CommandLine options = parseArguments(QCoreApplication::arguments());
    // Help, version and mistakes end the process here with printAndEnd's status (0 for help and
    // version, kUsageError for mistakes); the caller gets options only when the tool is to run.
    if (options.exitCode)
        std::exit(printAndEnd(options));
    return options;
}
