/*
 * Turns the program's arguments into a CommandLine, or into text to print and a status to end
 * with. parseArguments checks in a fixed order: a parse error, then help, then version, then each
 * --port value, so only the first problem found is reported. printAndEnd sends that text to
 * standard output on success and to standard error otherwise. parseCommandLine runs both and
 * leaves the process whenever exitCode is set, so its caller only ever sees options to act on.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

CommandLine parseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the KR7300D Modbus RTU temperature acquisition module."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption sensorOperations(
        QStringLiteral("sensor-operations"),
        QStringLiteral(
            "Also open the sensor operations window (传感器操作区): identify and count sensors, "
            "read, save, import and write serial numbers, with the observation text beside them."));
    parser.addOption(sensorOperations);
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Map port COMn (1 to 16) to DEVICE for this run, e.g. --port COM4=/dev/ttyUSB0. "
                       "Repeat it for more ports. It wins over the variable KR7300_COMn, which wins over "
                       "the mapping file ports.map beside comm.set."),
        QStringLiteral("COMn=DEVICE"));
    parser.addOption(port);

    CommandLine options;
    // Used to start each error message; an empty argument list falls back to the application's
    // name.
    const QString program = arguments.isEmpty() ? QCoreApplication::applicationName() : arguments.first();
    if (!parser.parse(arguments)) {
        options.exitCode = EXIT_FAILURE;
        options.output = QStringLiteral("%1: %2\n").arg(program, parser.errorText());
        return options;
    }
    // Qt's help option also brings --help-all, which has no option object here and so is looked up
    // by its name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        options.exitCode = EXIT_SUCCESS;
        options.output = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.exitCode = EXIT_SUCCESS;
        options.output = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                       QCoreApplication::applicationVersion());
        return options;
    }
    // Each repeated --port is parsed in turn; the first bad value makes the whole command line
    // fail with a message giving the accepted range 1 to 16.
    for (const QString& value : parser.values(port)) {
        const auto mapping = parsePortMapping(value);
        if (!mapping) {
            options.exitCode = EXIT_FAILURE;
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
    options.sensorOperations = parser.isSet(sensorOperations);
    return options;
}

int printAndEnd(const CommandLine& options) {
    // An unset exitCode counts as success, so the text then goes to standard output.
    const int status = options.exitCode.value_or(EXIT_SUCCESS);
    const QByteArray text = options.output.toLocal8Bit();
    std::fputs(text.constData(), status == EXIT_SUCCESS ? stdout : stderr);
    // Flushes every output stream, so the text is out before the caller ends the process.
    std::fflush(nullptr);
    return status;
}

CommandLine parseCommandLine(const QCoreApplication& app) {
    Q_UNUSED(app); // the arguments it has left after taking Qt's own
    const CommandLine options = parseArguments(QCoreApplication::arguments());
    // std::exit does not return, so help, version and mistakes never reach the window.
    if (options.exitCode)
        std::exit(printAndEnd(options));
    return options;
}
