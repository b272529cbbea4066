// SPDX-License-Identifier: GPL-3.0-or-later
// The client through a device server: the simulator as a transparent one (RTU over TCP) and as
// a Modbus TCP gateway, on 127.0.0.1.

#include "client/module_client.h"
#include "client_answers.h"
#include "link/tcp_transport.h"
#include "module/crc16.h"
#include "module/protocol.h"
#include "module/reply_status.h"
#include "simulator_process.h"
#include "test_bytes.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A transparent device server played by the test on 127.0.0.1: to the first request on its one
// connection it answers with `pieces`, each its own segment, `pauseMs` apart, the first once the
// request could have crossed the line.
class ScriptedServer {
public:
    QList<QByteArray> pieces;
    int pauseMs = 0;

    ScriptedServer() {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listening_, 1) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        accepting_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
        QObject::connect(accepting_.get(), &QSocketNotifier::activated, [this] { accept(); });
    }
    ~ScriptedServer() {
        for (const int fd : {connection_, listening_})
            if (fd >= 0)
                ::close(fd);
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

private:
    void accept() {
        accepting_->setEnabled(false);
        connection_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reading_ = std::make_unique<QSocketNotifier>(connection_, QSocketNotifier::Read);
        QObject::connect(reading_.get(), &QSocketNotifier::activated, [this] {
            char request[256];
            if (::read(connection_, request, sizeof request) <= 0 || answered_)
                return;
            answered_ = true;
            for (int i = 0; i < pieces.size(); ++i)
                QTimer::singleShot(10 + i * pauseMs, Qt::PreciseTimer, [this, i] {
                    [[maybe_unused]] const ssize_t sent =
                        ::send(connection_, pieces[i].constData(), size_t(pieces[i].size()), MSG_NOSIGNAL);
                });
        });
    }

    int listening_ = -1;
    int connection_ = -1;
    quint16 port_ = 0;
    bool answered_ = false;
    std::unique_ptr<QSocketNotifier> accepting_;
    std::unique_ptr<QSocketNotifier> reading_;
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

    // RTU over TCP as it arrives, in segments `pauseMs` apart: the system gathers what the reply
    // still needs, and what it holds when the timeout falls is part of what came.
    void streamFraming_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("outcome");
        const QByteArray good = withModbusCrc(hexBytes("01 03 06 09 C4 FF 38 FF FF"));
        const QByteArray exception = withModbusCrc(hexBytes("01 83 02"));
        QList<QByteArray> bytes;
        for (const char c : good)
            bytes << QByteArray(1, c);
        QTest::newRow("a byte a segment") << bytes << 1 << "None";
        QTest::newRow("split around what is gathered")
            << QList<QByteArray>{good.first(1), good.sliced(1, 2), good.sliced(3, 5), good.sliced(8)} << 3
            << "None";
        QTest::newRow("exception after its first byte")
            << QList<QByteArray>{exception.first(1), exception.sliced(1)} << 3 << "Exception";
        QTest::newRow("cut below what is gathered")
            << QList<QByteArray>{good.first(1), good.sliced(1, 2)} << 3 << "CutShort";
        QTest::newRow("cut below the rest")
            << QList<QByteArray>{good.first(1), good.sliced(1, 4), good.sliced(5, 3)} << 3 << "CutShort";
    }
    void streamFraming() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, pauseMs);
        QFETCH(QString, outcome);
        ScriptedServer server;
        server.pieces = pieces;
        server.pauseMs = pauseMs;
        const Outcome<PortTarget> target = parsePortTarget(server.url());
        QVERIFY(target);
        TcpTransport transport(*target);
        transport.setBaudRate(19200);
        ModuleClient client(transport, 19200);
        transport.open();
        QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 5000);
        Answered<QList<quint16>> call;
        client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, CallOptions{300ms, 0}, call.done());
        QTRY_VERIFY_WITH_TIMEOUT(call.answer.has_value(), 5000);
        QCOMPARE(outcomeOf(*call.answer), outcome);
        QCOMPARE(call.answer->reply, pieces.join());
        QCOMPARE(client.staleBytes(), 0);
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
