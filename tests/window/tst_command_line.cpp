// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/exit_status.h"
#include "command_line.h"

#include <QProcess>
#include <QTest>

// Both programs end a usage error with the same status.
static_assert(kUsageError == int(ExitStatus::Usage));

// The command line: every option in --help, --version, --port, and mistakes.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Sets the name and version before any test runs, because the help and version texts are built
    // from them: "kr7300d-tool 14.11.10\n" below comes from these two values.
    void initTestCase() {
        QCoreApplication::setApplicationName("kr7300d-tool");
        QCoreApplication::setApplicationVersion("14.11.10");
    }

    void helpListsEveryOption() {
        const CommandLine options = parseArguments({"kr7300d-tool", "--help"});
        // A set exitCode means parsing already decided the run ends with that status and output
        // holds what to print; an empty one, as in runs(), means the tool goes on.
        QCOMPARE(options.exitCode, std::optional<int>(0));
        QVERIFY2(options.output.startsWith("Usage: kr7300d-tool [options]\n"), qPrintable(options.output));
        // Options that take a value must be listed with their placeholder, so "--port" alone would
        // not be enough here.
        for (const char* option : {"--help", "--version", "--sensor-operations", "--record", "--scan",
                                   "--traffic", "--port <COMn=DEVICE>", "--connect-timeout <MS>"})
            QVERIFY2(options.output.contains(option), option);
        // The help also has to mention the KR7300_COMn name and the ports.map file; only their
        // presence is checked.
        QVERIFY(options.output.contains("KR7300_COMn"));
        QVERIFY(options.output.contains("ports.map"));
        // The same range and default as kr7300d's.
        QVERIFY2(options.output.contains("100..60000 ms (default 3000 ms)"), qPrintable(options.output));
    }

    void version() {
        const CommandLine options = parseArguments({"kr7300d-tool", "--version"});
        QCOMPARE(options.exitCode, std::optional<int>(0));
        // The whole output is compared: application name, a space, the version from initTestCase,
        // and a newline.
        QCOMPARE(options.output, QString("kr7300d-tool 14.11.10\n"));
    }

    // Each row gives the arguments and the fields parseArguments should fill; PortMap is keyed by
    // the COM number, so "COM4=/dev/ttyUSB0" becomes {4, "/dev/ttyUSB0"}.
    void runs_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("sensorOperations");
        QTest::addColumn<PortMap>("ports");
        QTest::addColumn<int>("connectTimeoutMs");
        // With no --connect-timeout the timeout is 3000 ms.
        QTest::newRow("nothing") << QStringList{} << false << PortMap{} << 3000;
        QTest::newRow("sensor operations") << QStringList{"--sensor-operations"} << true << PortMap{} << 3000;
        QTest::newRow("traffic log") << QStringList{"--traffic"} << false << PortMap{} << 3000;
        // Both "--port value" and "--port=value" are accepted, the lower-case "com1" too, and
        // different ports are kept side by side.
        QTest::newRow("two ports") << QStringList{"--port", "COM4=/dev/ttyUSB0", "--port=com1=/dev/ttyACM0"}
                                   << false << PortMap{{4, "/dev/ttyUSB0"}, {1, "/dev/ttyACM0"}} << 3000;
        // A second --port for COM4 replaces the first device, even with another option between
        // them.
        QTest::newRow("the last for a port wins")
            << QStringList{"--port", "COM4=/dev/ttyUSB0", "--sensor-operations", "--port",
                           "COM4=/dev/ttyUSB1"}
            << true << PortMap{{4, "/dev/ttyUSB1"}} << 3000;
        QTest::newRow("device server, shortest connect timeout")
            << QStringList{"--port", "COM5=tcp://10.0.0.7:4001", "--connect-timeout", "100"} << false
            << PortMap{{5, "tcp://10.0.0.7:4001"}} << 100;
        QTest::newRow("longest connect timeout")
            << QStringList{"--connect-timeout=60000"} << false << PortMap{} << 60000;
        // The leading zero in "0750" still reads as 750, and the later value replaces 500.
        QTest::newRow("the last connect timeout wins")
            << QStringList{"--connect-timeout", "500", "--connect-timeout", "0750"} << false << PortMap{}
            << 750;
    }
    void runs() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, sensorOperations);
        QFETCH(PortMap, ports);
        QFETCH(int, connectTimeoutMs);
        const CommandLine options = parseArguments(QStringList{"kr7300d-tool"} + arguments);
        QVERIFY2(!options.exitCode, qPrintable(options.output));
        QCOMPARE(options.sensorOperations, sensorOperations);
        // The expected traffic flag comes from the argument list itself, so no column is needed
        // for it.
        QCOMPARE(options.traffic, arguments.contains("--traffic"));
        QCOMPARE(options.ports, ports);
        // The timeout is held as std::chrono::milliseconds, so the row's int is wrapped before
        // comparing.
        QCOMPARE(options.connectTimeout, std::chrono::milliseconds(connectTimeoutMs));
    }

    // Each row gives bad arguments and a piece of text the error output must contain.
    void mistakes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown option") << QStringList{"--fast"} << "fast";
        QTest::newRow("--port without value") << QStringList{"--port"} << "port";
        QTest::newRow("--port without device") << QStringList{"--port", "COM4"} << "COMn=DEVICE";
        // Port numbers run from 1 to 16, so COM17 is refused.
        QTest::newRow("--port COM17") << QStringList{"--port", "COM17=/dev/ttyS0"} << "from 1 to 16";
        QTest::newRow("--record-file empty")
            << QStringList{"--record-file="} << "--record-file expects a file path";
        // The connect timeout as kr7300d takes it: plain milliseconds from 100 to 60000.
        const QString range = "--connect-timeout expects milliseconds from 100 to 60000; got ";
        QTest::newRow("--connect-timeout without value")
            << QStringList{"--connect-timeout"} << "connect-timeout";
        // An empty value is quoted back as "", so the message shows exactly what was given.
        QTest::newRow("--connect-timeout empty") << QStringList{"--connect-timeout="} << range + "\"\"";
        QTest::newRow("--connect-timeout below")
            << QStringList{"--connect-timeout", "99"} << range + "\"99\"";
        QTest::newRow("--connect-timeout zero") << QStringList{"--connect-timeout", "0"} << range + "\"0\"";
        QTest::newRow("--connect-timeout above")
            << QStringList{"--connect-timeout", "60001"} << range + "\"60001\"";
        // 4294967396 is 2^32 + 100: cut to 32 bits it would become 100, a valid value, so this row
        // catches such wrapping.
        QTest::newRow("--connect-timeout past int")
            << QStringList{"--connect-timeout", "4294967396"} << range + "\"4294967396\"";
        // Only plain digits pass: a unit, a sign or a leading blank is refused, and the raw text
        // is quoted.
        QTest::newRow("--connect-timeout with unit")
            << QStringList{"--connect-timeout", "500ms"} << range + "\"500ms\"";
        QTest::newRow("--connect-timeout signed")
            << QStringList{"--connect-timeout", "+500"} << range + "\"+500\"";
        QTest::newRow("--connect-timeout blank")
            << QStringList{"--connect-timeout", " 500"} << range + "\" 500\"";
        // The bad first value stops parsing even though the later "500" would be valid and would
        // win.
        QTest::newRow("a bad one before a good one")
            << QStringList{"--connect-timeout", "5", "--connect-timeout", "500"} << range + "\"5\"";
    }
    void mistakes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const CommandLine options = parseArguments(QStringList{"kr7300d-tool"} + arguments);
        // Every mistake ends with the usage-error status, which the static_assert above ties to
        // ExitStatus::Usage.
        QCOMPARE(options.exitCode, std::optional<int>(kUsageError));
        QVERIFY2(options.output.contains(says), qPrintable(options.output));
        // After a mistake no ports are handed back.
        QVERIFY(options.ports.isEmpty());
    }

    // The tool itself where no display can be had (X11 asked for, none there): help, version and
    // mistakes are told all the same, a mistake with the status of a usage error; Qt's own options
    // pass.
    void withoutADisplay_data() {
        // Each row gives the expected exit status and the expected start of stdout and stderr; an
        // empty expectation means that stream must stay empty.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: " KR7300_TOOL " [options]\n"
                                << "";
        // The Qt option "-platform xcb" before --version is let through, and the version is still
        // printed.
        QTest::newRow("--version") << QStringList{"-platform", "xcb", "--version"} << 0
                                   << "kr7300d-tool 14.11.10\n"
                                   << "";
        QTest::newRow("unknown option")
            << QStringList{"--fast"} << kUsageError << "" << KR7300_TOOL ": Unknown option 'fast'.\n";
        // Qt's -style and -reverse are consumed, so the error is about the bad "COM0=x" that
        // follows them.
        QTest::newRow("after Qt's options")
            << QStringList{"-style", "fusion", "-reverse", "--port", "COM0=x"} << kUsageError << ""
            << KR7300_TOOL ": --port expects COMn=DEVICE";
        QTest::newRow("--connect-timeout out of range")
            << QStringList{"--connect-timeout", "50"} << kUsageError << ""
            << KR7300_TOOL ": --connect-timeout expects milliseconds from 100 to 60000; got \"50\"\n";
    }
    void withoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The real built program runs as a child process, so start-up without a display is tested
        // end to end.
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removing both display variables while asking for xcb leaves the tool no display to open.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        tool.setProcessEnvironment(environment);
        tool.start(KR7300_TOOL, arguments);
        QVERIFY(tool.waitForFinished(20000));
        // A crash fails here even if its exit code happened to match.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), status);
        // An empty expectation means nothing at all on that stream.
        const auto says = [](const QString& text, const QString& expected) {
            // startsWith leaves room for more text after the expected first line.
            return expected.isEmpty() ? text.isEmpty() : text.startsWith(expected);
        };
        const QString stdOut = QString::fromLocal8Bit(tool.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(says(stdOut, out), qPrintable(stdOut));
        QVERIFY2(says(stdErr, err), qPrintable(stdErr));
    }
};

// QTEST_GUILESS_MAIN only needs a QCoreApplication: parsing and starting the child process need no
// widgets.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
