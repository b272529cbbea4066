// SPDX-License-Identifier: GPL-3.0-or-later
// An independent Modbus master (mbpoll) reads the simulator's registers.

#include "sim_harness.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// Starts the device simulator with chosen options and runs the external mbpoll master against its
// serial device, so the simulator's replies are checked by a Modbus master it does not share code
// with. `poll` runs mbpoll once, keeps its merged output and parses each "[register]: value" line
// into a map. `readsRegisters` compares that map with the expected unsigned words for each data
// row. The other two tests check that a read past the last register draws an "Illegal data
// address" exception and that a request to another address gets no answer. `initTestCase` finds
// mbpoll on the PATH and skips every test when it is absent.
class tst_SimulatorMbpoll : public QObject {
    Q_OBJECT

private:
    // Path to the mbpoll executable, set once in initTestCase; every test passes it to
    // QProcess::start.
    QString mbpoll_;

    // Runs mbpoll once; returns its exit code and fills `values` with register number -> value.
    int poll(const QStringList& arguments, QMap<int, int>* values, QString* output) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mbpoll_, arguments);
        // Allows 15 seconds, then kills the process and waits for it to end so it is not still
        // running when QProcess is destroyed; -1 tells the caller that it timed out.
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        *output = QString::fromLocal8Bit(process.readAll());
        // Matches lines that begin with a bracketed register number and a value that may be
        // negative; MultilineOption lets ^ match at the start of every line of the output, not
        // only the first.
        static const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\]:\s+(-?\d+))"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(*output); it.hasNext();) {
            const auto match = it.next();
            // If mbpoll prints a register number twice, the later value replaces the earlier one.
            values->insert(match.captured(1).toInt(), match.captured(2).toInt());
        }
        return process.exitCode();
    }

private slots:
    void initTestCase() {
        mbpoll_ = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll_.isEmpty())
            QSKIP("mbpoll is not installed (Debian package mbpoll); the independent master check is skipped");
    }

    void readsRegisters_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QStringList>("reference"); // mbpoll's start options
        QTest::addColumn<int>("count");
        // Temperatures are in hundredths, and a negative one is its 16-bit two's complement: -2.00
        // gives -200, printed as 65536 - 200 = 65336.
        QTest::addColumn<QList<int>>("expected"); // unsigned words, in register order
        QTest::addColumn<int>("firstShown");      // the number mbpoll prints for the first register

        // 25.00, -2.00, no reading, 0.05, -455.35, 200.00, then registers past the six sensors.
        QTest::newRow("holding, 1-based")
            << "4"
            << "19200" << QStringList{"-r", "1"} << 8
            << QList<int>{2500, 65336, 65535, 5, 20001, 20000, 65535, 65535} << 1;
        // "-0" makes mbpoll number registers from 0, so "-r 3" starts at the fourth register and
        // its number is shown as 3; the three words are the fourth to sixth of the first row.
        QTest::newRow("input, 0-based from register 3")
            << "3"
            << "19200" << QStringList{"-0", "-r", "3"} << 3 << QList<int>{5, 20001, 20000} << 3;
        // Register 24 is past the six sensors, so it reads 65535 like registers 7 to 24 in the
        // first and last rows.
        QTest::newRow("holding at 9600, the last register")
            << "4"
            << "9600" << QStringList{"-r", "24"} << 1 << QList<int>{65535} << 24;
        QTest::newRow("input at 38400, all 24")
            << "3"
            << "38400" << QStringList{"-r", "1"} << 24
            << QList<int>{2500,  65336, 65535, 5,     20001, 20000, 65535, 65535, 65535, 65535, 65535, 65535,
                          65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}
            << 1;
    }

    void readsRegisters() {
        QFETCH(QString, table);
        QFETCH(QString, baud);
        QFETCH(QStringList, reference);
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        QFETCH(int, firstShown);

        Simulator sim;
        // The six temperatures line up with "--sensors 6"; "none" is the sensor with no reading,
        // which gives 65535.
        QVERIFY(sim.start({"--address", "17", "--baud", baud, "--sensors", "6", "--temps",
                           "25.00,-2.00,none,0.05,-455.35,200.00"}));
        QMap<int, int> values;
        QString output;
        // The fixed options set RTU mode, slave address 17, no parity, one poll and a timeout of 3
        // seconds; each row adds its start options and the count.
        const int code = poll(
            QStringList{"-m", "rtu", "-a", "17", "-b", baud, "-P", "none", "-t", table, "-1", "-o", "3"} +
                reference + QStringList{"-c", QString::number(count), sim.device},
            &values, &output);
        QVERIFY2(code == 0, qPrintable(output));
        // The count must match exactly, so any extra register line in the output also fails the
        // test.
        QCOMPARE(values.size(), count);
        for (int i = 0; i < count; ++i) {
            QVERIFY2(values.contains(firstShown + i), qPrintable(output));
            // mbpoll shows 16-bit registers unsigned.
            QCOMPARE(values.value(firstShown + i), expected[i]);
        }
    }

    // A read past the 24 registers is a standard exception that mbpoll recognises.
    void rangeErrorIsAStandardException() {
        Simulator sim;
        QVERIFY(sim.start({}));
        QMap<int, int> values;
        QString output;
        // Starting at register 20 and reading 6 goes up to register 25, which is past the 24 that
        // exist.
        const int code = poll({"-m", "rtu", "-a", "1", "-b", "19200", "-P", "none", "-t", "4", "-1", "-o",
                               "3", "-r", "20", "-c", "6", sim.device},
                              &values, &output);
        QVERIFY(code != 0);
        QVERIFY2(output.contains(QLatin1String("Illegal data address")), qPrintable(output));
        QVERIFY(values.isEmpty());
    }

    // Another address on the bus stays silent, and mbpoll times out.
    void otherAddressTimesOut() {
        Simulator sim;
        QVERIFY(sim.start({"--address", "3"}));
        QMap<int, int> values;
        QString output;
        // The 0.3-second timeout keeps the test short while mbpoll waits in vain at address 4 for
        // a simulator set to 3.
        const int code = poll({"-m", "rtu", "-a", "4", "-b", "19200", "-P", "none", "-t", "4", "-1", "-o",
                               "0.3", "-r", "1", "-c", "2", sim.device},
                              &values, &output);
        QVERIFY(code != 0);
        QVERIFY2(values.isEmpty(), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(tst_SimulatorMbpoll)
#include "tst_simulator_mbpoll.moc"
