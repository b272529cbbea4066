// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/mapped_port_link.h"
#include "link/port_names.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// A device server as the window's link sees it: opening ends as the test says, from the event
// loop (as a socket's connection does), and the test hands it bytes and losses.
class FakeServer : public Transport {
public:
    enum class Answer { Connect, Refuse, Never };

    explicit FakeServer(Answer answer) : answer_(answer) {}

    void open() override {
        state_ = State::Opening;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (answer_ == Answer::Connect) {
                    state_ = State::Open;
                    emit opened();
                } else if (answer_ == Answer::Refuse) {
                    state_ = State::Closed;
                    why_ = QStringLiteral("Connection refused");
                    emit openFailed();
                }
            },
            Qt::QueuedConnection);
    }
    void close() override { state_ = State::Closed; }
    State state() const override { return state_; }
    bool write(const QByteArray& frame) override {
        written += frame;
        return state_ == State::Open;
    }
    QByteArray readAll() override { return std::exchange(waiting_, {}); }
    QByteArray peek() override { return waiting_; }
    void discard() override {
        waiting_.clear();
        ++discards;
    }
    void setBaudRate(qint32 rate) override { rate_ = rate; }
    qint32 baudRate() const override { return rate_; }
    Framing framing() const override { return Framing::Stream; }
    QString why() const override { return why_; }
    QString where() const override { return QStringLiteral("tcp://127.0.0.1:4001"); }

    void deliver(const QByteArray& bytes) {
        waiting_ += bytes;
        emit received();
    }
    void drop() {
        state_ = State::Closed;
        why_ = QStringLiteral("The remote host closed the connection");
        emit lost();
    }
    void keepFailing() {
        why_ = QStringLiteral("Network unreachable");
        emit failing();
    }

    QByteArray written;
    int discards = 0;

private:
    Answer answer_;
    State state_ = State::Closed;
    QByteArray waiting_;
    QString why_;
    qint32 rate_ = 0;
};

} // namespace

// The window's link on a port number mapped to a device server, with the connection played by
// the test: the serial-control properties behave as on a serial port.
class TestMappedPortLink : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void choosingTheMappedPortConnects();
    void openEndsAsTheConnectionDoes_data();
    void openEndsAsTheConnectionDoes();
    void waitRunsNoTimer();
    void receiveEventAtTheThreshold();
    void droppedConnectionIsOneLossThenReconnects();
    void failingServerIsTold();
    void deviceAndBadAddressMakeNoConnection();

private:
    MappedPortLink& makeLink();
    FakeServer* server() const { return servers_.isEmpty() ? nullptr : servers_.last(); }

    FakeServer::Answer answer_ = FakeServer::Answer::Connect;
    std::unique_ptr<MappedPortLink> link_;
    QList<FakeServer*> servers_;
    QList<PortTarget> targets_;
    QList<int> portNumbers_;
    QList<std::chrono::milliseconds> timeouts_;
};

void TestMappedPortLink::init() {
    answer_ = FakeServer::Answer::Connect;
    setCommandLinePorts({{5, QStringLiteral("tcp://127.0.0.1:4001")},
                         {6, QStringLiteral("/nonexistent/ttyKR")},
                         {7, QStringLiteral("mbap://[::1]:502")}});
}

void TestMappedPortLink::cleanup() {
    link_.reset();
    servers_.clear();
    targets_.clear();
    portNumbers_.clear();
    timeouts_.clear();
    setCommandLinePorts({});
    qunsetenv("KR7300_COM8");
}

MappedPortLink& TestMappedPortLink::makeLink() {
    link_ = std::make_unique<MappedPortLink>(
        nullptr, [this](const PortTarget& target, int port, std::chrono::milliseconds timeout) {
            targets_ << target;
            portNumbers_ << port;
            timeouts_ << timeout;
            auto made = std::make_unique<FakeServer>(answer_);
            servers_ << made.get();
            return made;
        });
    return *link_;
}

void TestMappedPortLink::choosingTheMappedPortConnects() {
    MappedPortLink& link = makeLink();
    link.setConnectTimeout(std::chrono::milliseconds(1500));
    QVERIFY(link.setCommPort(7));
    QVERIFY(link.setSettings(QStringLiteral("38400,N,8,1")));
    QVERIFY(link.setPortOpen(true));
    QVERIFY(link.portOpen());
    QVERIFY(link.errorText().isEmpty());
    QCOMPARE(targets_.size(), 1);
    QCOMPARE(targets_[0].kind, PortKind::ModbusTcp);
    QCOMPARE(targets_[0].host, QStringLiteral("::1"));
    QCOMPARE(targets_[0].tcpPort, quint16(502));
    QCOMPARE(portNumbers_[0], 7);
    QCOMPARE(timeouts_[0], std::chrono::milliseconds(1500));
    // The line time follows the device server's serial side, set and changed as on a port.
    QCOMPARE(server()->baudRate(), 38400);
    QVERIFY(link.setSettings(QStringLiteral("19200,N,8,1")));
    QCOMPARE(server()->baudRate(), 19200);
    QVERIFY(!link.setSettings(QStringLiteral("fast")));
    QCOMPARE(link.baudRate(), 19200);
    // What waited before the connection is nobody's; a port number changes only while closed.
    QVERIFY(server()->discards >= 1);
    QVERIFY(!link.setCommPort(3));
    QVERIFY(link.output(QByteArray::fromHex("010300000001840a")));
    QCOMPARE(server()->written, QByteArray::fromHex("010300000001840a"));
    QVERIFY(link.setPortOpen(false));
    QVERIFY(!link.portOpen());
    QVERIFY(!link.output(QByteArray("x")));
    QVERIFY(link.setCommPort(3));
}

void TestMappedPortLink::openEndsAsTheConnectionDoes_data() {
    QTest::addColumn<FakeServer::Answer>("answer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << FakeServer::Answer::Refuse << QStringLiteral("Connection refused");
    QTest::newRow("no answer") << FakeServer::Answer::Never
                               << QStringLiteral("tcp://127.0.0.1:4001: no connection within 200 ms");
}

void TestMappedPortLink::openEndsAsTheConnectionDoes() {
    QFETCH(FakeServer::Answer, answer);
    QFETCH(QString, reason);
    answer_ = answer;
    MappedPortLink& link = makeLink();
    link.setConnectTimeout(std::chrono::milliseconds(200));
    QVERIFY(link.setCommPort(5));
    QSignalSpy events(&link, &SerialLink::onComm);
    QVERIFY(!link.setPortOpen(true));
    QVERIFY(!link.portOpen());
    QCOMPARE(link.errorText(), reason);
    QCOMPARE(server()->state(), Transport::State::Closed);
    // As a port that does not open: no event, and nothing goes out.
    QVERIFY(!link.output(QByteArray("x")));
    QCOMPARE(events.size(), 0);
}

void TestMappedPortLink::waitRunsNoTimer() {
    // A poll tick due while the port opens would find it half chosen: it waits for the open.
    answer_ = FakeServer::Answer::Never;
    MappedPortLink& link = makeLink();
    link.setConnectTimeout(std::chrono::milliseconds(100));
    QVERIFY(link.setCommPort(5));
    bool ticked = false;
    QTimer::singleShot(1, &link, [&ticked] { ticked = true; });
    QVERIFY(!link.setPortOpen(true));
    QVERIFY(!ticked);
    QTRY_VERIFY(ticked);
}

void TestMappedPortLink::receiveEventAtTheThreshold() {
    MappedPortLink& link = makeLink();
    QVERIFY(link.setCommPort(5));
    QVERIFY(link.setPortOpen(true));
    QSignalSpy events(&link, &SerialLink::onComm);
    link.setRThreshold(7);
    server()->deliver(QByteArray::fromHex("010302"));
    QCOMPARE(events.size(), 0);
    QCOMPARE(link.waitingInput(), QByteArray::fromHex("010302"));
    server()->deliver(QByteArray::fromHex("0a28b9de"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(link.commEvent(), SerialLink::kEventReceive);
    QCOMPARE(link.input(), QByteArray::fromHex("0103020a28b9de"));
    QVERIFY(link.waitingInput().isEmpty());

    // A threshold armed over bytes already waiting raises its event from the event loop.
    link.setRThreshold(0);
    server()->deliver(QByteArray("abc"));
    QCOMPARE(events.size(), 1);
    link.setRThreshold(2);
    QCOMPARE(events.size(), 1);
    QTRY_COMPARE(events.size(), 2);
    // InBufferCount 0 drops what waits.
    link.setInBufferCount(0);
    QVERIFY(link.input().isEmpty());
}

void TestMappedPortLink::droppedConnectionIsOneLossThenReconnects() {
    MappedPortLink& link = makeLink();
    QVERIFY(link.setCommPort(5));
    QVERIFY(link.setPortOpen(true));
    link.setRThreshold(1);
    QSignalSpy events(&link, &SerialLink::onComm);
    server()->drop();
    QCOMPARE(events.size(), 1);
    QCOMPARE(link.commEvent(), SerialLink::kEventLinkLost);
    QCOMPARE(link.errorText(), QStringLiteral("The remote host closed the connection"));
    // The next request finds the port closed; choosing the port again connects afresh.
    QVERIFY(!link.portOpen());
    QVERIFY(!link.output(QByteArray("x")));
    QVERIFY(link.input().isEmpty());
    QVERIFY(link.setPortOpen(false));
    QVERIFY(link.setPortOpen(true));
    QCOMPARE(servers_.size(), 2);
    QVERIFY(link.portOpen());
    QVERIFY(link.errorText().isEmpty());
    QCOMPARE(events.size(), 1);
}

void TestMappedPortLink::failingServerIsTold() {
    MappedPortLink& link = makeLink();
    QVERIFY(link.setCommPort(5));
    QVERIFY(link.setPortOpen(true));
    QSignalSpy events(&link, &SerialLink::onComm);
    server()->keepFailing();
    QCOMPARE(events.size(), 1);
    QCOMPARE(link.commEvent(), SerialLink::kEventPortFailing);
    QCOMPARE(link.errorText(), QStringLiteral("Network unreachable"));
    QVERIFY(link.portOpen());
}

void TestMappedPortLink::deviceAndBadAddressMakeNoConnection() {
    MappedPortLink& link = makeLink();
    // A device stays the serial port's: its own failure, no connection.
    QVERIFY(link.setCommPort(6));
    QVERIFY(!link.setPortOpen(true));
    QVERIFY(!link.errorText().isEmpty());
    QVERIFY(link.transport() == nullptr);
    // An address that is none is refused with its reason, before anything is connected to.
    qputenv("KR7300_COM8", "tcp://10.0.0.7");
    QVERIFY(link.setCommPort(8));
    QVERIFY(!link.setPortOpen(true));
    QVERIFY2(link.errorText().contains(QStringLiteral("no port")), qPrintable(link.errorText()));
    QVERIFY(servers_.isEmpty());
}

// The window's application and so its event dispatcher, whose timers the open must hold back.
QTEST_MAIN(TestMappedPortLink)
#include "tst_mapped_port_link.moc"
