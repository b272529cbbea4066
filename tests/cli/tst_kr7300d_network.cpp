// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d through device servers nobody here wrote and through the simulator's own: ser2net and
// socat in raw TCP mode in front of the simulator's pseudo-terminal, pymodbus as a Modbus TCP
// server, and a plain Modbus TCP gateway of our own that echoes the unit id as most do; mbpoll
// and pymodbus as masters of the simulator's gateway. Loopback only.

#include "child_process.h"
#include "device_server_peer.h"
#include "plain_gateway_peer.h"
#include "simulator_process.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the kr7300d binary as a child process against the simulator and the device servers,
// gateways and Modbus masters placed in front of it, then checks its exit status, its CSV or plain
// standard output and its standard error. Each test starts the simulator first, then any peer in
// front of the simulator's device, and only then the tool, so the tool's URL points at something
// already listening. `runTool` runs the tool to completion and collects its result in a `Ran`,
// while `Peer` keeps a helper program running and is ready only once its port listens on loopback.
// Most tests are data-driven: the `_data` slots give the simulator's flags, the command, the
// expected exit status and the output to look for.
struct Ran {
    // Stays -1 when the tool did not finish within the wait, so any comparison with an expected
    // exit status then fails.
    int status = -1;
    QString out;
    QString err;
};

// Blocks until the tool exits and reads both channels only afterwards, from QProcess's buffers. On
// timeout the tool is killed, and a `Ran` with status -1 and empty output comes back.
Ran runTool(const QStringList& arguments, int waitMs = 30000) {
    QProcess tool;
    tool.start(QStringLiteral(KR7300D_PATH), arguments);
    Ran ran;
    if (!tool.waitForFinished(waitMs)) {
        tool.kill();
        // Waits again after the kill, so the child has exited before the local QProcess is
        // destroyed.
        tool.waitForFinished();
        return ran;
    }
    ran.status = tool.exitCode();
    ran.out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return ran;
}

// A program of the system in front of the simulator's terminal or speaking to its gateway.
class Peer {
public:
    // A QVERIFY that returns early still ends ser2net, socat or the pymodbus server here, so no
    // helper outlives its test row.
    ~Peer() { stop(); }
    bool start(const QString& program, const QStringList& arguments, int port) {
        // The helper's standard error shows up among the test's own output, which makes a failing
        // server easier to diagnose. Its standard output is never read.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        // Readiness is polled, not slept for: `listeningOnLoopback` is tried for up to 20 s after
        // a start that must succeed within 5 s.
        return process_.waitForStarted(5000) &&
               QTest::qWaitFor([port] { return listeningOnLoopback(quint16(port)); }, 20000);
    }
    void stop() { endChild(process_); }

private:
    QProcess process_;
};

// The four readings every read test expects. The pymodbus server and `mastersReadTheGateway` use
// the same values as raw registers in hundredths: 2100 stands for 21.00.
const char* const kValues = "21.00,22.00,23.00,24.00";

// A fixed interpreter path, not a PATH search, so the pymodbus checked for is the one that runs.
QString python() {
    return QStringLiteral("/usr/bin/python3");
}

// Exits 0 only when both the client and the server modules import. Rows needing pymodbus are
// skipped instead of failed when it is absent.
bool pymodbusThere() {
    return QProcess::execute(python(), {"-c", "import pymodbus.client, pymodbus.server"}) == 0;
}

} // namespace

class TestKr7300dNetwork : public QObject {
    Q_OBJECT

private slots:
    // One reason from the simulator skips every slot of this class.
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // The same records whoever stands between kr7300d and the module.
    void readThrough_data() {
        // Rows starting with "--" are simulator flags used as they stand; the other rows name a
        // program to put in front of the simulator.
        QTest::addColumn<QString>("through");
        QTest::newRow("ser2net") << "ser2net";
        QTest::newRow("socat") << "socat";
        QTest::newRow("simulator, RTU over TCP") << "--tcp";
        QTest::newRow("simulator, Modbus TCP") << "--mbap";
        QTest::newRow("pymodbus, Modbus TCP") << "pymodbus";
    }
    void readThrough() {
        QFETCH(QString, through);
        SimulatorProcess sim;
        Peer peer;
        QTemporaryDir work;
        QString url;
        // Used only by the peers. A simulator given port 0 reports its own address in
        // `sim.device`.
        const int port = freeLoopbackPort();
        if (through.startsWith("--")) {
            // "0" goes right after the mode flag, and the simulator's `device` is then already a
            // URL the tool accepts.
            QVERIFY(sim.start({through, "0", "--baud", "19200", "--sensors", "4"}));
            url = sim.device;
        } else if (through == "pymodbus") {
            if (!pymodbusThere())
                QSKIP("Debian's python3-pymodbus is not installed (scripts/setup installs it)");
            // The script's arguments are the port, unit id 1, and the four holding registers it
            // serves.
            QVERIFY(peer.start(python(),
                               {QStringLiteral(MODBUS_TCP_SERVER), QString::number(port), "1", "2100", "2200",
                                "2300", "2400"},
                               port));
            url = QStringLiteral("mbap://127.0.0.1:%1").arg(port);
        } else {
            // Both directories are searched because ser2net usually lives in /usr/sbin, which may
            // not be on an ordinary user's PATH.
            if (QStandardPaths::findExecutable(through, {"/usr/sbin", "/usr/bin"}).isEmpty())
                QSKIP(qPrintable(through + " is not installed (scripts/setup installs it)"));
            // Without `--tcp` or `--mbap` the simulator serves a pseudo-terminal, and `sim.device`
            // is its path.
            QVERIFY(sim.start({"--baud", "19200", "--sensors", "4"}));
            if (through == "ser2net") {
                QFile config(work.filePath("ser2net.yaml"));
                QVERIFY(config.open(QIODevice::WriteOnly));
                // The accepter listens on the loopback port, and the connector opens the
                // simulator's terminal at 19200 baud, 8 data bits, no parity, 1 stop bit, matching
                // `--baud` given to both simulator and tool.
                config.write(QStringLiteral("connection: &sim\n  accepter: tcp,127.0.0.1,%1\n"
                                            "  connector: serialdev,%2,19200n81,local\n")
                                 .arg(port)
                                 .arg(sim.device)
                                 .toLocal8Bit());
                config.close();
                // `-n` keeps ser2net attached, so `Peer` can stop it. The pid file goes into the
                // temporary directory rather than a system location.
                QVERIFY(peer.start("/usr/sbin/ser2net",
                                   {"-n", "-d", "-c", config.fileName(), "-P", work.filePath("pid")}, port));
            } else {
                // `raw,echo=0` keeps the terminal from altering bytes or echoing a request back,
                // which the tool would otherwise read as a reply.
                QVERIFY(peer.start("socat",
                                   {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                                    QStringLiteral("FILE:%1,raw,echo=0").arg(sim.device)},
                                   port));
            }
            url = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        }
        // Three polls 50 ms apart, each of which should give one record for module 1.
        const Ran ran = runTool({"read", "--port", url, "--baud", "19200", "--count", "4", "--polls", "3",
                                 "--every", "50", "--format", "csv"});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        // Only good records for address 1 survive the filter, so any header line is dropped and
        // three lines mean one per poll.
        const QStringList records = ran.out.split(u'\n', Qt::SkipEmptyParts).filter(",1,ok,");
        QCOMPARE(records.size(), 3);
        // The empty field before the values must stay empty on a good record, as in
        // ",1,ok,,21.00,22.00,23.00,24.00".
        for (const QString& record : records)
            QVERIFY2(record.endsWith(QStringLiteral(",1,ok,,%1").arg(QString(kValues))), qPrintable(record));
    }

    // What a device server's line and a gateway say, as statuses and exit statuses.
    void faults_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exit");
        // Over a plain stream a damaged frame reaches the tool as a CRC failure with exit 5, and
        // silence as a timeout with exit 4.
        QTest::newRow("stream, corrupt") << QStringList{"--tcp", "0", "--corrupt", "1"} << "crc" << 5;
        QTest::newRow("stream, silent") << QStringList{"--tcp", "0", "--drop", "1"} << "no-reply" << 4;
        QTest::newRow("gateway, module silent")
            << QStringList{"--mbap", "0", "--drop", "1", "--gateway-wait", "50"} << "gateway-no-reply" << 4;
        // A gateway discards a corrupt frame from the module, so the tool can only see the gateway
        // reporting no reply.
        QTest::newRow("gateway, module corrupt: the gateway drops it")
            << QStringList{"--mbap", "0", "--corrupt", "1", "--gateway-wait", "50"} << "gateway-no-reply"
            << 4;
        QTest::newRow("gateway, no path")
            << QStringList{"--mbap", "0", "--no-path", "1"} << "gateway-no-path" << 4;
    }
    void faults() {
        QFETCH(QStringList, simulator);
        QFETCH(QString, status);
        QFETCH(int, exit);
        SimulatorProcess sim;
        // The baud rate is appended to the fetched copy of the row's list, not to the row itself.
        QVERIFY(sim.start(simulator << "--baud"
                                    << "19200"));
        const Ran ran = runTool({"read", "--port", sim.device, "--baud", "19200", "--polls", "2", "--every",
                                 "50", "--format", "csv"});
        QVERIFY2(ran.status == exit, qPrintable(ran.err));
        // Two polls, so exactly two records must carry the row's status for address 1.
        QCOMPARE(ran.out.split(u'\n', Qt::SkipEmptyParts).filter(",1," + status + ",").size(), 2);
    }

    // Every command through a plain gateway that knows only RTU framing and echoes the unit id
    // asked for: the broadcasts' replies come back under FA, an address change's under the old
    // address. And the two the address matters to through the simulator's gateway of the other
    // kind.
    void throughGateways_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out"); // a pattern of standard output
        // The module sits at address 3, not the default, so commands that must find or keep its
        // address are really tested.
        const QStringList sim{"--address", "3", "--sensors", "4", "--temps", kValues};
        // Without DotMatchAll, `.*` stops at a line end, so the pattern needs two consecutive good
        // records with the given values.
        QTest::newRow("read") << sim << QStringList{"read",    "-a", "3",        "--count", "4",
                                                    "--polls", "2",  "--format", "csv"}
                              << 0 << QStringLiteral(",3,ok,,%1\n.*,3,ok,,%1").arg(kValues);
        QTest::newRow("scan") << sim << QStringList{"scan", "--from", "1", "--to", "4", "--timeout", "300"}
                              << 0 << "^\\s*3\\s+19200\\s+4\\s*$";
        // A count line followed by that many quoted hex serials starting with 28, each line ending
        // in CRLF.
        QTest::newRow("serials read") << sim << QStringList{"serials", "read", "-a", "3", "--count", "2"} << 0
                                      << "^2\r\n\"28[0-9A-F ]+\"\r\n\"28[0-9A-F ]+\"\r\n$";
        QTest::newRow("address read") << sim << QStringList{"address"} << 0 << "^3\\s*$";
        QTest::newRow("address change")
            << sim << QStringList{"address", "-a", "3", "--set", "9"} << 0 << "^9\\s*$";
        QTest::newRow("sensor count") << sim << QStringList{"count"} << 0 << "^4\\s*$";
        // `sim + ...` builds a new list per row and leaves `sim` unchanged for the rows that
        // follow.
        QTest::newRow("module corrupt") << sim + QStringList{"--corrupt", "1"}
                                        << QStringList{"read", "-a", "3", "--polls", "2", "--format", "csv"}
                                        << 4 << ",3,gateway-no-reply,.*\n.*,3,gateway-no-reply,";
        QTest::newRow("module silent") << sim + QStringList{"--drop", "1"}
                                       << QStringList{"read", "-a", "3", "--polls", "2", "--format", "csv"}
                                       << 4 << ",3,gateway-no-reply,.*\n.*,3,gateway-no-reply,";
        // The simulator's gateway of the other kind: the module's address byte passed on.
        const QStringList passing = sim + QStringList{"--mbap", "0", "--gateway-unit", "module"};
        QTest::newRow("address read, address passed on")
            << passing << QStringList{"address"} << 0 << "^3\\s*$";
        QTest::newRow("address change, address passed on")
            << passing << QStringList{"address", "-a", "3", "--set", "9"} << 0 << "^9\\s*$";
    }
    void throughGateways() {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, command);
        QFETCH(int, exit);
        QFETCH(QString, out);
        if (const QString why = PlainGatewayPeer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        SimulatorProcess sim;
        QVERIFY(sim.start(simulator << "--baud"
                                    << "19200"));
        PlainGatewayPeer gateway;
        // When the gateway is not started, its `url()` is taken as empty below, and the tool goes
        // straight to the simulator's device.
        if (!simulator.contains("--mbap"))
            QVERIFY(gateway.start(sim.device, 19200));
        const Ran ran =
            runTool(command << "--port" << (gateway.url().isEmpty() ? sim.device : gateway.url()) << "--baud"
                            << "19200");
        QVERIFY2(ran.status == exit, qPrintable(QString::number(ran.status) + ": " + ran.err));
        // MultilineOption lets `^` and `$` anchor at each line of the tool's output.
        QVERIFY2(QRegularExpression(out, QRegularExpression::MultilineOption).match(ran.out).hasMatch(),
                 qPrintable(ran.out));
    }

    void refusingHost() {
        // Nothing listens on this port, so the connect is refused. The tool must exit 3, name the
        // host and port, and print no records.
        const int port = freeLoopbackPort();
        const Ran ran =
            runTool({"read", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--polls", "1"});
        QCOMPARE(ran.status, 3);
        QVERIFY2(ran.err.contains(QStringLiteral("host 127.0.0.1, port %1").arg(port)) &&
                     ran.err.contains("Connection refused"),
                 qPrintable(ran.err));
        QVERIFY(ran.out.isEmpty());
    }

    // One connection per device server: a second run finds it full and says so.
    void serverAtItsLimit() {
        SimulatorProcess sim;
        QVERIFY(sim.start({"--tcp", "0", "--baud", "19200", "--max-connections", "1"}));
        // This run holds the only connection for about 4 s while the second one tries.
        QProcess first;
        first.start(QStringLiteral(KR7300D_PATH),
                    {"read", "--port", sim.device, "--baud", "19200", "--for", "4s", "--format", "csv"});
        QVERIFY(first.waitForStarted());
        QByteArray out;
        // Waiting for a good record proves the first run's connection is established before the
        // second one connects. Output is accumulated because each read returns only new bytes.
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains(",ok,"), 10000);
        // The full server is reported with the same exit status as a refused connection.
        const Ran second = runTool({"read", "--port", sim.device, "--baud", "19200", "--polls", "1"});
        QCOMPARE(second.status, 3);
        QVERIFY2(second.err.contains("takes no more connections"), qPrintable(second.err));
        // The second attempt must not disturb the first, which still ends with status 0.
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    // The device server goes and comes back: said once each, and polling resumes.
    void serverDropsAndReturns() {
        // A fixed port rather than 0, so the restarted simulator listens where the tool will
        // reconnect.
        const int port = freeLoopbackPort();
        SimulatorProcess sim;
        const QStringList arguments{"--tcp", QString::number(port), "--baud", "19200", "--sensors", "4"};
        QVERIFY(sim.start(arguments));
        QProcess tool;
        tool.start(QStringLiteral(KR7300D_PATH), {"read", "--port", sim.device, "--baud", "19200", "--count",
                                                  "4", "--for", "8s", "--every", "100", "--format", "csv"});
        QVERIFY(tool.waitForStarted());
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += QString::fromLocal8Bit(tool.readAllStandardOutput())).contains(",ok,"), 10000);
        ::kill(pid_t(sim.process.processId()), SIGKILL);
        sim.process.waitForFinished(3000);
        // During the 1.5 s gap one reconnect attempt may fail, which is why up to one "cannot
        // reconnect" is tolerated.
        QTest::qWait(1500);
        QVERIFY(sim.start(arguments));
        // The tool stops by itself after its 8 s run, which includes the outage.
        QVERIFY(tool.waitForFinished(20000));
        out += QString::fromLocal8Bit(tool.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QCOMPARE(err.count("went away"), 1);
        QCOMPARE(err.count("reconnected"), 1);
        QVERIFY2(err.count("cannot reconnect") <= 1, qPrintable(err));
        // Records after the return are good again.
        const QStringList records = out.split(u'\n', Qt::SkipEmptyParts);
        // The last record, written after the simulator returns, must be good again.
        QVERIFY2(records.last().contains(",1,ok,"), qPrintable(records.last()));
        QCOMPARE(tool.exitCode(), 3); // the loss is the worst that happened
    }

    // A scan through a gateway: the module it finds, and the gateway's answers as what they are.
    void scanThroughGateway() {
        SimulatorProcess sim;
        // Module 3 answers with 5 sensors, address 7 is set up as unreachable, and the 20 ms
        // gateway wait keeps the silent addresses quick.
        QVERIFY(sim.start({"--mbap", "0", "--baud", "19200", "--address", "3", "--sensors", "5", "--no-path",
                           "7", "--gateway-wait", "20"}));
        // Scanning 1 to 8 covers 8 addresses: 1 found (3), 1 without a path (7) and 6 with no
        // reply, matching the counts checked below.
        const Ran ran = runTool({"scan", "--port", sim.device, "--baud", "19200", "--from", "1", "--to", "8",
                                 "--timeout", "300"});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const QStringList found = ran.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(found.size(), 1);
        // `simplified` collapses the column padding, so the line compares as "3 19200 5".
        QCOMPARE(found.first().simplified(), QString("3 19200 5"));
        QVERIFY2(ran.err.contains("no path to 1 of the addresses (gateway-no-path)"), qPrintable(ran.err));
        QVERIFY2(
            ran.err.contains("at 6 of the addresses no module responded to the gateway (gateway-no-reply)"),
            qPrintable(ran.err));
    }

    // Masters that share no code with ours read the simulator's gateway.
    void mastersReadTheGateway_data() {
        QTest::addColumn<QString>("master");
        QTest::newRow("mbpoll") << "mbpoll";
        QTest::newRow("pymodbus") << "pymodbus";
    }
    void mastersReadTheGateway() {
        QFETCH(QString, master);
        SimulatorProcess sim;
        QVERIFY(sim.start({"--mbap", "0", "--baud", "19200", "--sensors", "4"}));
        // The text after the last colon of the simulator's address is the port both masters need.
        const QString port = sim.device.section(u':', -1);
        QProcess process;
        if (master == "mbpoll") {
            if (QStandardPaths::findExecutable("mbpoll").isEmpty())
                QSKIP("mbpoll is not installed (scripts/setup installs it)");
            // mbpoll reads four holding registers from reference 1 at unit 1, polls once (`-1`)
            // and prints lines like "[1]: 2100".
            process.start("mbpoll",
                          {"-m", "tcp", "-p", port, "-a", "1", "-r", "1", "-c", "4", "-1", "127.0.0.1"});
        } else {
            if (!pymodbusThere())
                QSKIP("Debian's python3-pymodbus is not installed (scripts/setup installs it)");
            // The script prints the same "[n]: value" form as mbpoll, so one check below serves
            // both. Its register 0 is mbpoll's reference 1.
            process.start(python(), {"-c",
                                     "import sys\nfrom pymodbus.client import ModbusTcpClient\n"
                                     "c = ModbusTcpClient('127.0.0.1', port=int(sys.argv[1]), timeout=2)\n"
                                     "c.connect()\nr = c.read_holding_registers(0, 4, slave=1)\n"
                                     "print(*('[%d]: %d' % (i + 1, v) for i, v in enumerate(r.registers)))\n",
                                     port});
        }
        QVERIFY(process.waitForFinished(15000));
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), 0);
        // Register n must hold 2000 + 100n, which is 2100 to 2400 for the four sensors.
        for (int i = 1; i <= 4; ++i)
            QVERIFY2(QRegularExpression(QStringLiteral("\\[%1\\]:\\s+%2").arg(i).arg(2000 + 100 * i))
                         .match(out)
                         .hasMatch(),
                     qPrintable(out));
    }
};

// Runs under a QCoreApplication with no GUI, as befits a command-line tool's tests.
QTEST_GUILESS_MAIN(TestKr7300dNetwork)
#include "tst_kr7300d_network.moc"
