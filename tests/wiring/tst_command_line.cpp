/*
 * Checks parseArguments, which takes an argument list with the program name first and returns a
 * CommandLine holding an optional exit code, the text to print, the sensor-operations flag and a
 * map from COM numbers to devices. Help and version set exit code 0 and fill the output. A normal
 * run leaves the exit code empty. A mistake sets 1, names the problem in the output and leaves the
 * port map empty.
 */
#include "command_line.h"

#include <QtTest>

// The command line: every option in --help, --version, --port, and mistakes.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // The name and version set here are what --version must print, "kr7300d-tool 14.11.10\n".
    void initTestCase() {
        QCoreApplication::setApplicationName("kr7300d-tool");
        QCoreApplication::setApplicationVersion("14.11.10");
    }

    void helpListsEveryOption() {
        const CommandLine options = parseArguments({"kr7300d-tool", "--help"});
        QCOMPARE(options.exitCode, std::optional<int>(0));
        // The help must name each option, show --port's value form, and mention KR7300_COMn and
        // ports.map.
        for (const char* option : {"--help", "--version", "--sensor-operations", "--port <COMn=DEVICE>"})
            QVERIFY2(options.output.contains(option), option);
        QVERIFY(options.output.contains("KR7300_COMn"));
        QVERIFY(options.output.contains("ports.map"));
    }

    void version() {
        const CommandLine options = parseArguments({"kr7300d-tool", "--version"});
        QCOMPARE(options.exitCode, std::optional<int>(0));
        QCOMPARE(options.output, QString("kr7300d-tool 14.11.10\n"));
    }

    void runs_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("sensorOperations");
        QTest::addColumn<PortMap>("ports");
        QTest::newRow("nothing") << QStringList{} << false << PortMap{};
        QTest::newRow("sensor operations") << QStringList{"--sensor-operations"} << true << PortMap{};
        // Both "--port value" and "--port=value" are accepted, and "com1" in lower case still maps
        // to port 1.
        QTest::newRow("two ports") << QStringList{"--port", "COM4=/dev/ttyUSB0", "--port=com1=/dev/ttyACM0"}
                                   << false << PortMap{{4, "/dev/ttyUSB0"}, {1, "/dev/ttyACM0"}};
        // COM4 is given twice: the later device, /dev/ttyUSB1, replaces the earlier one, and the
        // option between them is still taken.
        QTest::newRow("the last for a port wins")
            << QStringList{"--port", "COM4=/dev/ttyUSB0", "--sensor-operations", "--port",
                           "COM4=/dev/ttyUSB1"}
            << true << PortMap{{4, "/dev/ttyUSB1"}};
    }
    void runs() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, sensorOperations);
        QFETCH(PortMap, ports);
        const CommandLine options = parseArguments(QStringList{"kr7300d-tool"} + arguments);
        // An empty exit code means the program goes on to run rather than stopping after printing.
        QVERIFY(!options.exitCode);
        QCOMPARE(options.sensorOperations, sensorOperations);
        QCOMPARE(options.ports, ports);
    }

    void mistakes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown option") << QStringList{"--fast"} << "fast";
        QTest::newRow("--port without value") << QStringList{"--port"} << "port";
        QTest::newRow("--port without device") << QStringList{"--port", "COM4"} << "COMn=DEVICE";
        // COM17 falls outside the accepted port numbers, 1 to 16, so it counts as a mistake.
        QTest::newRow("--port COM17") << QStringList{"--port", "COM17=/dev/ttyS0"} << "from 1 to 16";
    }
    void mistakes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const CommandLine options = parseArguments(QStringList{"kr7300d-tool"} + arguments);
        QCOMPARE(options.exitCode, std::optional<int>(1));
        QVERIFY2(options.output.contains(says), qPrintable(options.output));
        // A failed parse must leave the port map empty.
        QVERIFY(options.ports.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
