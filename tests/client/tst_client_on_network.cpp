// SPDX-License-Identifier: GPL-3.0-or-later
// The client through a device server: the simulator as a transparent one (RTU over TCP) and as
// a Modbus TCP gateway, on 127.0.0.1.

#include "client/module_client.h"
#include "client_answers.h"
#include "link/tcp_transport.h"
#include "module/protocol.h"
#include "module/reply_status.h"
#include "simulator_process.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The simulator behind a device server, and the client connected to it.
struct NetworkBench {
    SimulatorProcess simulator;
    std::unique_ptr<TcpTransport> transport;
    std::unique_ptr<ModuleClient> client;

    bool start(const QString& kind, QStringList arguments) {
        if (!simulator.start(arguments << kind << "0"
                                       << "--baud"
                                       << "19200"))
            return false;
        const Outcome<PortTarget> target = parsePortTarget(simulator.device);
        if (!target)
            return false;
        transport = std::make_unique<TcpTransport>(*target);
        transport->setBaudRate(19200);
        client = std::make_unique<ModuleClient>(*transport, 19200);
        transport->open();
        return QTest::qWaitFor([this] { return transport->isOpen(); }, 5000);
    }

    ClientAnswer<QList<quint16>> read(quint16 count, std::chrono::milliseconds timeout) {
        Answered<QList<quint16>> call;
        client->readRegisters(1, kFunctionReadHoldingRegisters, 0, count, CallOptions{timeout, 0},
                              call.done());
        if (!QTest::qWaitFor([&] { return call.answer.has_value(); }, 5000))
            return {};
        return call.answer.value_or(ClientAnswer<QList<quint16>>{});
    }
};

} // namespace

class TestClientOnNetwork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // A reply that comes after its request's timeout is never the next request's: a gateway's
    // carries the old transaction id and is dropped; in a stream it spoils the next reply's frame
    // (length and CRC) at worst, and the one after is good again.
    void lateReplyIsNeverTheNextOnes_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("RTU over TCP") << "--tcp";
        QTest::newRow("Modbus TCP") << "--mbap";
    }
    void lateReplyIsNeverTheNextOnes() {
        QFETCH(QString, kind);
        NetworkBench bench;
        QVERIFY(bench.start(kind, {"--sensors", "4", "--delay", "300", "--gateway-wait", "2000"}));
        const ClientAnswer<QList<quint16>> first = bench.read(2, 20ms);
        QCOMPARE(first.error, ClientError::Timeout);
        // Three registers, not the two the late reply carries.
        QStringList outcomes;
        for (int i = 0; i < 3; ++i) {
            const ClientAnswer<QList<quint16>> next = bench.read(3, 1000ms);
            outcomes << outcomeOf(next);
            if (next.ok())
                QCOMPARE(*next.value, (QList<quint16>{2100, 2200, 2300}));
        }
        if (kind == "--mbap") {
            QCOMPARE(outcomes, (QStringList{"None", "None", "None"}));
            QCOMPARE(bench.transport->otherTransactions(), 1);
        } else {
            QVERIFY2(outcomes.mid(1) == (QStringList{"None", "None"}), qPrintable(outcomes.join(' ')));
        }
    }

    // The gateway speaks for a module it cannot reach: its own exceptions, their own statuses.
    void gatewayExceptions() {
        NetworkBench bench;
        QVERIFY(bench.start("--mbap", {"--address", "3", "--no-path", "1", "--gateway-wait", "50"}));
        const ClientAnswer<QList<quint16>> noPath = bench.read(2, 500ms);
        QCOMPARE(replyOutcomeOf(noPath.verdict), ReplyOutcome{ReplyStatus::GatewayNoPath});
        Answered<bool> probe;
        bench.client->probe(2, CallOptions{500ms, 0}, probe.done());
        QTRY_VERIFY_WITH_TIMEOUT(probe.answer.has_value(), 5000);
        QVERIFY(probe.answer->ok());
        QCOMPARE(*probe.answer->value, false); // nobody at 2: the gateway's 0B is no module
        QCOMPARE(replyOutcomeOf(probe.answer->verdict), ReplyOutcome{ReplyStatus::GatewayNoReply});
    }

    // The device server goes: one loss, the next request finds the transport closed.
    void serverGoesAway() {
        NetworkBench bench;
        QVERIFY(bench.start("--tcp", {"--sensors", "2"}));
        QVERIFY(bench.read(2, 500ms).ok());
        int losses = 0;
        connect(bench.transport.get(), &Transport::lost, this, [&] { ++losses; });
        bench.simulator.stop();
        QTRY_COMPARE_WITH_TIMEOUT(losses, 1, 5000);
        QVERIFY(!bench.transport->isOpen());
        QVERIFY(!bench.transport->why().isEmpty());
        QCOMPARE(bench.read(2, 500ms).error, ClientError::NotOpen);
        QTest::qWait(100);
        QCOMPARE(losses, 1);
    }
};

QTEST_GUILESS_MAIN(TestClientOnNetwork)
#include "tst_client_on_network.moc"
