#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

CommandLine parseCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the KR7300D Modbus RTU temperature acquisition module."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sensorOperations(
        QStringLiteral("sensor-operations"),
        QStringLiteral(
            "Also open the sensor operations window (传感器操作区): identify and count sensors, "
            "read, save, import and write serial numbers, with the observation text beside them."));
    parser.addOption(sensorOperations);
    parser.process(app);

    CommandLine options;
    options.sensorOperations = parser.isSet(sensorOperations);
    return options;
}
