// SPDX-License-Identifier: GPL-3.0-or-later
// The module client against the simulator on a pseudo-terminal, with and without its line faults.

#include "client/bus_scan.h"
#include "client/command_line_wait.h"
#include "client/module_client.h"
#include "client_answers.h"
#include "link/qserial_port_link.h"
#include "link/serial_transport.h"
#include "module/protocol.h"
#include "module/serial_number.h"
#include "simulator_process.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr qint16 kPort = 7;
// On a busy machine the simulator may answer later than the default timeout allows; here only a
// reply that never comes may time out.
constexpr std::chrono::milliseconds kPatient{1000};

// Runs the call and waits for its answer, as the command line does.
template <typename T, typename Call>
ClientAnswer<T> ask(Call call) {
    return blockingAnswerForCommandLine<T>(call);
}

// The simulator, and the client on a real link to its terminal.
struct Bench {
    SimulatorProcess simulator;
    QSerialPortLink link;
    SerialTransport transport{link};
    ModuleClient client{transport, 19200};

    bool start(QStringList arguments) {
        if (!simulator.start(arguments << "--baud"
                                       << "19200"))
            return false;
        simulator.mapPort(kPort);
        return link.setCommPort(kPort) && link.setSettings(QStringLiteral("19200,N,8,1")) &&
               link.setPortOpen(true);
    }
};

} // namespace

class TestClientOnSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // Every operation once, in the order an engineer might use them.
    void operations() {
        Bench bench;
        QVERIFY(bench.start({"--address", "3", "--sensors", "4", "--temps", "25.00,-2.00,none,0.05"}));
        ModuleClient& client = bench.client;

        const auto address = ask<quint8>([&](auto done) { client.readAddress({}, done); });
        QVERIFY(address.ok());
        QCOMPARE(*address.value, 3);

        const auto sensors = ask<int>([&](auto done) { client.countSensors({}, done); });
        QVERIFY(sensors.ok());
        QCOMPARE(*sensors.value, 4);

        const auto temperatures = ask<QList<std::optional<int>>>(
            [&](auto done) { client.readTemperatures(3, kFunctionReadInputRegisters, 0, 5, {}, done); });
        QVERIFY(temperatures.ok());
        QCOMPARE(*temperatures.value, (QList<std::optional<int>>{2500, -200, std::nullopt, 5, std::nullopt}));

        const auto words = ask<QList<quint16>>(
            [&](auto done) { client.readRegisters(3, kFunctionReadHoldingRegisters, 1, 1, {}, done); });
        QVERIFY(words.ok());
        QCOMPARE(*words.value, QList<quint16>{0xFF38});

        // Past the registers: the module's exception, with its code.
        const auto refused = ask<QList<quint16>>(
            [&](auto done) { client.readRegisters(3, kFunctionReadHoldingRegisters, 23, 2, {}, done); });
        QCOMPARE(outcomeOf(refused), QStringLiteral("Exception"));
        QCOMPARE(int(refused.verdict.exceptionCode), int(kExceptionIllegalDataAddress));

        const auto identified = ask<SerialNumberBytes>([&](auto done) { client.identify(3, 9, {}, done); });
        QVERIFY(identified.ok());
        QCOMPARE(identified.value->front(), kSerialNumberFamily);
        QVERIFY(checkByteFits(*identified.value));
        const auto readBack =
            ask<SerialNumberBytes>([&](auto done) { client.readSerialNumber(3, 9, {}, done); });
        QVERIFY(readBack.ok());
        QCOMPARE(*readBack.value, *identified.value);

        const SerialNumberBytes serial =
            withCheckByte({kSerialNumberFamily, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0});
        const auto written =
            ask<SerialNumberBytes>([&](auto done) { client.writeSerialNumber(3, 20, serial, {}, done); });
        QVERIFY(written.ok());
        QCOMPARE(*written.value, serial);
        const auto stored =
            ask<SerialNumberBytes>([&](auto done) { client.readSerialNumber(3, 20, {}, done); });
        QCOMPARE(*stored.value, serial);

        // The change is confirmed from the new address, which answers from then on.
        const auto changed = ask<quint8>([&](auto done) { client.changeAddress(3, 12, {}, done); });
        QVERIFY(changed.ok());
        QCOMPARE(*changed.value, 12);
        const auto refusedChange = ask<quint8>([&](auto done) { client.changeAddress(12, 250, {}, done); });
        QCOMPARE(outcomeOf(refusedChange), QStringLiteral("Exception"));
        QCOMPARE(int(refusedChange.verdict.exceptionCode), int(kExceptionIllegalDataValue));

        const auto there = ask<bool>([&](auto done) { client.probe(12, {}, done); });
        QVERIFY(there.ok());
        QVERIFY(*there.value);
        const auto gone = ask<bool>([&](auto done) { client.probe(3, {}, done); });
        QVERIFY(gone.ok());
        QVERIFY(!*gone.value);
    }

    // A module whose replies get lost, spoilt or cut up: never a wrong value, a missing reply is
    // a timeout, and every call after a fault still gets its own answer.
    void faults_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("allowed"); // outcomes other than a right value
        QTest::addColumn<bool>("faultsExpected");
        QTest::newRow("drop") << QStringList{"--drop", "0.4"} << QStringList{"Timeout"} << true;
        QTest::newRow("corrupt") << QStringList{"--corrupt", "0.4"}
                                 << QStringList{"CrcWrong", "CutShort", "TooLong"} << true;
        // Pieces of 5 to 10 characters' silence come through a USB adapter's latency as one reply.
        // A simulator the host holds up between two pieces for longer than the silence window
        // makes a rightful CutShort: once in the run is the host, more is the client.
        QTest::newRow("split") << QStringList{"--split"} << QStringList{"CutShort"} << false;
        QTest::newRow("all three") << QStringList{"--drop", "0.2", "--corrupt", "0.2", "--split"}
                                   << QStringList{"Timeout", "CrcWrong", "CutShort", "TooLong"} << true;
    }
    void faults() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, allowed);
        QFETCH(bool, faultsExpected);

        Bench bench;
        QVERIFY(bench.start(arguments << "--seed"
                                      << "7"
                                      << "--temps"
                                      << "21.00,-3.50,none"));
        const QList<quint16> right{2100, quint16(65536 - 350), 0xFFFF};
        int good = 0;
        int faults = 0;
        for (int i = 0; i < 40; ++i) {
            const auto answer = ask<QList<quint16>>([&](auto done) {
                bench.client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, {kPatient, 0}, done);
            });
            if (answer.ok()) {
                QCOMPARE(*answer.value, right);
                ++good;
                continue;
            }
            QVERIFY2(!answer.value, "a fault carries no value");
            const QString what = outcomeOf(answer);
            QVERIFY2(allowed.contains(what), qPrintable(what));
            ++faults;
        }
        QVERIFY(good > 0);
        if (faultsExpected)
            QVERIFY(faults > 0);
        else
            QVERIFY2(faults <= 1, qPrintable(QString::number(faults)));

        // Retries get through a lossy line.
        const auto retried = ask<QList<quint16>>([&](auto done) {
            bench.client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, {kPatient, 10}, done);
        });
        QVERIFY(retried.ok());
        QCOMPARE(*retried.value, right);
    }

    // A noisy line, {noise every 5 ms between the replies (each good reply followed by endless
    // bytes); the same noise over the replies} x {reads with 0 and 2 retries; a scan stopped;
    // calls cancelled}: every call answers within its bound, a right value or a fault, and a scan
    // ends at its stop within one probe.
    void noisyLine_data() {
        QTest::addColumn<QStringList>("noise");
        QTest::addColumn<QString>("action");
        const QList<std::pair<const char*, QStringList>> lines{
            {"between replies", {"--noise", "200"}},
            {"over replies", {"--noise", "200", "--noise-over-replies"}},
        };
        for (const auto& [name, noise] : lines)
            for (const char* action : {"read", "read, 2 retries", "scan, stopped", "cancel"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(action, name))) << noise << action;
    }
    void noisyLine() {
        QFETCH(QStringList, noise);
        QFETCH(QString, action);
        Bench bench;
        QVERIFY(bench.start(noise << "--address"
                                  << "9"
                                  << "--temps"
                                  << "21.00,-3.50,none"));
        ModuleClient& client = bench.client;
        const int retries = action.contains("2 retries") ? 2 : 0;
        const CallOptions options{100ms, retries};
        const RegisterReadRequest request{9, kFunctionReadHoldingRegisters, 0, 3};
        // Each try: the wait for a quiet line at its ceiling, then the timeout; and a second for a
        // busy machine.
        const auto tryBound = client.quietCeiling(request, options) + 100ms;
        const int bound = int(((retries + 1) * tryBound + 1000ms).count());

        if (action.startsWith("read")) {
            const QList<quint16> right{2100, quint16(65536 - 350), 0xFFFF};
            int good = 0;
            for (int i = 0; i < 6; ++i) {
                Answered<QList<quint16>> call;
                QElapsedTimer clock;
                clock.start();
                client.readRegisters(9, kFunctionReadHoldingRegisters, 0, 3, options, call.done());
                QTRY_VERIFY_WITH_TIMEOUT(call.answer.has_value(), bound);
                QVERIFY2(clock.elapsed() <= bound, qPrintable(QString::number(clock.elapsed())));
                if (call.answer->ok())
                    QCOMPARE(*call.answer->value, right);
                else
                    QVERIFY2(!call.answer->value, qPrintable(outcomeOf(*call.answer)));
                good += call.answer->ok() ? 1 : 0;
            }
            // Noise kept off the replies leaves them readable.
            if (!noise.contains("--noise-over-replies"))
                QVERIFY(good > 0);
        } else if (action == "cancel") {
            Answered<QList<quint16>> first;
            Answered<QList<quint16>> second;
            client.readRegisters(9, kFunctionReadHoldingRegisters, 0, 3, options, first.done());
            client.readRegisters(9, kFunctionReadHoldingRegisters, 0, 3, options, second.done());
            QTest::qWait(5);
            client.cancelAll();
            QVERIFY(first.answer && second.answer);
            QCOMPARE(second.answer->error, ClientError::Cancelled);
            Answered<QList<quint16>> after;
            client.readRegisters(9, kFunctionReadHoldingRegisters, 0, 3, options, after.done());
            QTRY_VERIFY_WITH_TIMEOUT(after.answer.has_value(), bound);
        } else {
            BusScan scan(client, bench.transport);
            int probed = 0;
            int probedAtStop = -1;
            std::optional<bool> stopped;
            connect(&scan, &BusScan::progressed, this, [&](int done) { probed = done; });
            connect(&scan, &BusScan::finished, this, [&](bool byStop, const QString& failure) {
                QVERIFY2(failure.isEmpty(), qPrintable(failure));
                stopped = byStop;
            });
            scan.start({19200}, 1, 247, 100, retries);
            // The probes go on, each bounded...
            QTRY_VERIFY_WITH_TIMEOUT(probed >= 3, 3 * bound);
            probedAtStop = probed;
            scan.stop();
            // ...and the stop ends the scan within one.
            QTRY_VERIFY_WITH_TIMEOUT(stopped.has_value(), bound);
            QVERIFY(*stopped);
            QVERIFY(!scan.running());
            QVERIFY(probed <= probedAtStop + 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestClientOnSimulator)
#include "tst_client_on_simulator.moc"
