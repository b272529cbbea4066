// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d monitor from outside, against a real mosquitto: each test its own broker on a free
// loopback port with its own configuration, the simulator on two lines, mosquitto_sub reading
// back; and prometheus-mqtt-exporter as a consumer nobody tuned to our payloads.

#include "simulator_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The bound for starting, finishing and killing each child process; Subscriber::wait allows three
// times this, 30 s, because mosquitto_sub runs for its whole -W window first.
constexpr int kProcessMs = 10000;

// A socket on loopback: closed with the object.
class LoopbackSocket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of the brokers, simulators and tools started by
    // QProcess later. If socket() fails, fd_ is -1; bind and connect on it then fail, so freePort
    // returns 0, connectTo returns false and get returns an empty answer.
    LoopbackSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    // Only a descriptor that socket() actually returned is closed, so a failed socket needs no
    // special handling by callers.
    ~LoopbackSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Builds a loopback IPv4 address in network byte order; port 0 asks the kernel to choose one
    // when bound.
    static sockaddr_in address(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    // A port the system gives and nobody uses now.
    int freePort() {
        // Binding to port 0 makes the kernel assign a port, and getsockname reads back which one.
        // The result is 0 when either call fails.
        sockaddr_in bound = address(0);
        socklen_t size = sizeof bound;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
            return 0;
        return ntohs(bound.sin_port);
    }
    // A blocking connect: true only while something accepts on `port` at 127.0.0.1.
    bool connectTo(int port) {
        const sockaddr_in peer = address(port);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    }
    // A plain HTTP GET of `target`; the whole answer, read for at most `ms`.
    QByteArray get(const QByteArray& target, int ms) {
        // HTTP/1.0 makes the server close the connection after its answer, and that close (read
        // returning 0) is what normally ends the loop below.
        const QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // A short or failed write counts as no answer at all.
        if (::write(fd_, request.constData(), size_t(request.size())) != request.size())
            return {};
        QByteArray answer;
        // One deadline for the whole exchange, not for each read, so a slow trickle of data still
        // stops after `ms`.
        QDeadlineTimer deadline(ms);
        char buffer[4096];
        // Poll waits only for the time left. The loop ends when poll times out or fails, or when
        // read reports the peer's close or an error; whatever arrived until then is returned.
        for (pollfd wait{fd_, POLLIN, 0}; ::poll(&wait, 1, int(deadline.remainingTime())) > 0;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
        return answer;
    }

private:
    int fd_;
};

// The temporary socket closes at the end of this statement, which releases the port again so the
// broker or exporter can bind it.
int freePort() {
    return LoopbackSocket().freePort();
}

// A fresh socket for each try, because a socket whose connect failed is not reused. qWaitFor keeps
// processing events between tries until the connect succeeds or `ms` runs out.
bool listening(int port, int ms) {
    return QTest::qWaitFor([port] { return LoopbackSocket().connectTo(port); }, ms);
}

// Files are owner-only unless told otherwise; the permissions are set after the content is
// written. A failed QVERIFY here returns from writeFile only: the test is marked failed, but the
// caller goes on.
void writeFile(const QString& path, const QByteArray& text,
               QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
    file.close();
    QFile::setPermissions(path, permissions);
}

// Runs a program to its end (bounded), for the certificate and password tools.
bool run(const QString& program, const QStringList& arguments, const QString& directory = {}) {
    // Channels are merged so that a failure's warning shows both output streams. A tool that hangs
    // past kProcessMs is reported the same as one that exits non-zero.
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kProcessMs) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// A mosquitto of the test's own. Started as root, it would change to its own user and lose
// the test's files: told to stay.
class Broker {
public:
    // The folder where each start writes mosquitto.conf, overwriting the one from any earlier
    // start.
    explicit Broker(QString directory) : directory_(std::move(directory)) {}
    ~Broker() { stop(); }

    // Port choice: an explicit port wins, then the port of an earlier start, then a fresh free
    // one. For example, a first start gets port 40123; after stop(), start(lines) listens on 40123
    // again, so a running monitor configured with that port can reconnect.
    bool start(const QByteArray& listenerLines = "allow_anonymous true\n", int port = 0) {
        port_ = port ? port : (port_ ? port_ : freePort());
        QByteArray config = "listener " + QByteArray::number(port_) + " 127.0.0.1\n" + listenerLines;
        if (::geteuid() == 0)
            config.prepend("user root\n");
        const QString path = directory_ + QStringLiteral("/mosquitto.conf");
        writeFile(path, config);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path});
        // waitForStarted only shows that the process launched. The broker counts as up once its
        // port accepts a connection, within 5 s.
        if (!process_.waitForStarted(kProcessMs) || !listening(port_, 5000)) {
            qWarning("mosquitto did not start: %s", process_.readAll().constData());
            return false;
        }
        return true;
    }
    // Returning early when nothing runs lets the destructor follow an explicit stop(). Otherwise
    // SIGTERM is sent first, SIGKILL if the broker outlives kProcessMs, and the last wait collects
    // the killed process.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kProcessMs))
            process_.kill();
        process_.waitForFinished(kProcessMs);
    }
    // 0 until the first start picks a port.
    int port() const { return port_; }

private:
    QString directory_;
    QProcess process_;
    int port_ = 0;
};

struct Message {
    // Set from the retained flag mosquitto_sub prints first on each line.
    bool retained = false;
    QString topic;
    QByteArray payload;
};

// mosquitto_sub, bounded: at most `count` messages (0: any number) within `seconds`.
class Subscriber {
public:
    // "-F %r %t %p" prints each message as its retained flag, topic and payload, separated by
    // spaces. -W ends mosquitto_sub after `seconds`, and -C after `count` messages; with count 0
    // no -C is given, so only the time ends it. `extra` comes last: session, credentials or TLS
    // options.
    void start(int port, const QStringList& topics, int count, int seconds, const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("-h"),  QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(port), QStringLiteral("-F"),        QStringLiteral("%r %t %p"),
                              QStringLiteral("-W"),  QString::number(seconds)};
        if (count > 0)
            arguments << QStringLiteral("-C") << QString::number(count);
        for (const QString& topic : topics)
            arguments << QStringLiteral("-t") << topic;
        process_.start(QStringLiteral("mosquitto_sub"), arguments + extra);
        process_.waitForStarted(kProcessMs);
    }
    // Output is parsed only after the process has finished or the wait has timed out. The payload
    // is taken by offset, so a payload that contains spaces stays whole. For example, in "1
    // kr7300/status online" the flag is 1 character and the topic 13, so the payload starts at 1 +
    // 13 + 2 = 16. Lines with fewer than three parts, such as the empty one after the last
    // newline, are skipped.
    QList<Message> wait() {
        process_.waitForFinished(kProcessMs * 3);
        QList<Message> messages;
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 3)
                continue;
            messages << Message{parts.at(0) == "1", QString::fromUtf8(parts.at(1)),
                                line.mid(parts.at(0).size() + parts.at(1).size() + 2)};
        }
        return messages;
    }

private:
    QProcess process_;
};

// Blocks until mosquitto_sub ends, once `count` messages have arrived or `seconds` have passed.
// Retained messages arrive at once on subscribing, so this also reads what the broker holds.
QList<Message> readBack(int port, const QStringList& topics, int count, int seconds,
                        const QStringList& extra = {}) {
    Subscriber subscriber;
    subscriber.start(port, topics, count, seconds, extra);
    return subscriber.wait();
}

// Exact topic match; the order of arrival is kept, which the timing checks rely on.
QList<Message> onTopic(const QList<Message>& messages, const QString& topic) {
    QList<Message> found;
    for (const Message& message : messages)
        if (message.topic == topic)
            found << message;
    return found;
}

// The time of a state payload, in ms since the epoch; -1 when it has none.
qint64 timeOf(const QByteArray& payload) {
    // Compiled once for all calls. Only the first "time" string in the payload is read, and it is
    // parsed as ISO 8601 with milliseconds.
    static const QRegularExpression time(QStringLiteral("\"time\":\"([^\"]+)\""));
    const QRegularExpressionMatch match = time.match(QString::fromUtf8(payload));
    return match.hasMatch() ? QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).toMSecsSinceEpoch()
                            : -1;
}

// kr7300d monitor as the service runs it.
class Monitor {
public:
    ~Monitor() { stop(); }
    // KR7300D_PATH is supplied at build time. Standard error is kept apart from standard output,
    // because log() reads only standard error.
    void start(const QString& config) {
        process_.start(QStringLiteral(KR7300D_PATH),
                       {QStringLiteral("monitor"), QStringLiteral("--config"), config});
        process_.waitForStarted(kProcessMs);
    }
    // SIGTERM; its exit status (-1 when it crashed or hung).
    int stop() {
        // A process that has already ended reports the status it ended with, so a second stop()
        // gives the same answer; a crash gives -1.
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        process_.terminate();
        // Not gone within kProcessMs of SIGTERM: killed and reported as -1, like a crash, so
        // QCOMPARE(stop(), 0) fails.
        if (!process_.waitForFinished(kProcessMs)) {
            process_.kill();
            process_.waitForFinished(kProcessMs);
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // QProcess only sends SIGTERM and SIGKILL itself, so other signals, such as SIGHUP for a
    // reload, go straight to the pid.
    void signal(int number) const { ::kill(pid_t(process_.processId()), number); }
    void killHard() {
        // SIGKILL leaves the daemon no chance to publish anything, so whatever the broker says
        // afterwards comes from the broker alone.
        process_.kill();
        process_.waitForFinished(kProcessMs);
    }
    QString log() {
        // The short wait lets QProcess take in what is waiting on the pipe. readAllStandardError
        // consumes it, so each read is appended to log_, and later calls still see everything
        // written so far.
        QTest::qWait(50); // what it wrote meanwhile, read in
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }
    bool logSays(const QString& text, int ms) {
        // Rereads the log while waiting, until `text` shows up or `ms` runs out.
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }

private:
    QProcess process_;
    QString log_;
};

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT

private:
    // One folder for the whole test case: the brokers' mosquitto.conf, the configuration files,
    // the password files and the TLS material all go here, so a later data row can reuse what an
    // earlier one made.
    QTemporaryDir dir_;
    QString certificates_; // folder of the CAs and certificates openssl made

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A configuration for a broker on `port` and the lines given; private to its owner.
    QString writeConfig(const QString& name, int port, const QByteArray& brokerLines,
                        const QByteArray& lines) {
        const QString file = path(name);
        writeFile(file, "[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(port) +
                            "\nclient_id = test-monitor\nreconnect_max = 1\nstatistics = 1\n" + brokerLines +
                            '\n' + lines);
        return file;
    }

    static QByteArray line(const QString& name, const QString& device, const QByteArray& keys) {
        // The baud is always 19200, which the --check output below expects. `keys` go straight
        // after the port and baud lines, each on a line of its own.
        return "[line " + name.toUtf8() + "]\nport = " + device.toUtf8() + "\nbaud = 19200\n" + keys + '\n';
    }

    // A state message of `topic` within `seconds`.
    static bool stateArrives(int port, const QString& topic, int seconds, const QStringList& extra = {}) {
        // Only the first state message within `seconds` counts, and only a status of ok passes; a
        // state with another status gives false.
        const QList<Message> messages = readBack(port, {topic}, 1, seconds, extra);
        return !messages.isEmpty() && messages.first().payload.contains("\"status\":\"ok\"");
    }

private slots:
    void initTestCase() {
        // The whole test case is skipped when the simulator or any of the tools cannot run.
        // /usr/sbin is looked at as well, because mosquitto may be installed there without being
        // on PATH.
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* program : {"mosquitto", "mosquitto_sub", "mosquitto_passwd", "openssl"})
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty() &&
                !QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(program)))
                QSKIP(qPrintable(
                    QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(program)));
        QVERIFY(dir_.isValid());
    }

    // Two lines side by side: live modules with and without sensors, a silent one and a line
    // whose every reply is corrupt; then a clean stop.
    void pollsTwoLines() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        SimulatorProcess lineA;
        // Line A has modules 1 to 3, while hall1 below polls 1 to 4, so module 4 never answers.
        // Line B's simulator corrupts every reply of module 5.
        QVERIFY(lineA.start({QStringLiteral("--address"), QStringLiteral("1,2,3"),
                             QStringLiteral("--sensors"), QStringLiteral("4,24,8")}));
        SimulatorProcess lineB;
        QVERIFY(lineB.start({QStringLiteral("--address"), QStringLiteral("5"), QStringLiteral("--corrupt"),
                             QStringLiteral("1")}));
        // The same interval goes into the configuration and into the rate check further down.
        const int intervalMs = 300;
        const QString config =
            writeConfig(QStringLiteral("two.conf"), broker.port(), {},
                        line(QStringLiteral("hall1"), lineA.device,
                             "addresses = 1-4\ncount = 8\ninterval = " + QByteArray::number(intervalMs) +
                                 "\noffline_after = 2") +
                            line(QStringLiteral("hall2"), lineB.device, "addresses = 5\ncount = 4"));
        Subscriber subscriber;
        // Subscribed before the monitor starts, with no count, so everything published in the
        // first 5 s is gathered.
        subscriber.start(broker.port(), {QStringLiteral("kr7300/#")}, 0, 5);
        QTest::qWait(300); // subscribed before the first poll
        Monitor monitor;
        monitor.start(config);
        // Returns once the 5 s window of -W has run out.
        const QList<Message> messages = subscriber.wait();

        // Module 1: four sensors of eight, in degrees with their numbers; as the simulator reads.
        const QList<Message> one = onTopic(messages, QStringLiteral("kr7300/hall1/1/state"));
        QVERIFY2(one.size() > 3, qPrintable(monitor.log()));
        // State messages are published without the retained flag, unlike availability.
        QVERIFY(!one.first().retained);
        QVERIFY2(
            one.first().payload.endsWith(
                R"("status":"ok","T1":21.00,"T2":22.00,"T3":23.00,"T4":24.00,"T5":null,"T6":null,"T7":null,"T8":null})"),
            one.first().payload.constData());
        // The time comes first in the payload: ISO 8601 with milliseconds and a zone, either Z or
        // an offset.
        QVERIFY(
            QRegularExpression(
                QStringLiteral(R"re(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)",)re"))
                .match(QString::fromUtf8(one.first().payload))
                .hasMatch());
        QVERIFY(onTopic(messages, QStringLiteral("kr7300/hall1/2/state"))
                    .first()
                    .payload.contains(R"("T8":38.00})"));
        // The silent module: its status without a temperature, then offline.
        const QList<Message> silent = onTopic(messages, QStringLiteral("kr7300/hall1/4/state"));
        QVERIFY(!silent.isEmpty());
        QVERIFY(silent.first().payload.endsWith(R"("status":"no-reply"})"));
        const QList<Message> silentAvailability =
            onTopic(messages, QStringLiteral("kr7300/hall1/4/availability"));
        QVERIFY(!silentAvailability.isEmpty());
        QCOMPARE(silentAvailability.last().payload, QByteArray("offline"));
        // Every reply corrupt: a status, never a temperature.
        const QList<Message> corrupt = onTopic(messages, QStringLiteral("kr7300/hall2/5/state"));
        QVERIFY(!corrupt.isEmpty());
        for (const Message& message : corrupt) {
            QVERIFY2(message.payload.endsWith(R"("status":"crc"})"), message.payload.constData());
            QVERIFY(!message.payload.contains("\"T1\""));
        }
        // The others keep their interval though the silent one times out now and then.
        const qint64 span = timeOf(one.last().payload) - timeOf(one.first().payload);
        // For example, if the first and last states are 4500 ms apart, that is 4500 / 300 = 15
        // intervals. 0.75 × 15 = 11.25, so at least 12 gaps, or 13 messages, are needed. A line
        // stalled by the silent module's timeouts would fall short.
        QVERIFY2(one.size() - 1 >= 0.75 * double(span) / intervalMs,
                 qPrintable(QStringLiteral("%1 polls in %2 ms").arg(one.size()).arg(span)));

        // Availability is retained: a subscriber that comes later hears it at once.
        const QList<Message> retained =
            readBack(broker.port(),
                     {QStringLiteral("kr7300/hall1/1/availability"), QStringLiteral("kr7300/status")}, 2, 3);
        QCOMPARE(retained.size(), 2);
        for (const Message& message : retained) {
            QVERIFY(message.retained);
            QCOMPARE(message.payload, QByteArray("online"));
        }

        // Exit status 0 after SIGTERM: the daemon shut down on its own.
        QCOMPARE(monitor.stop(), 0);
        // Seven retained messages after the stop: availability of hall1 modules 1 to 4 and hall2
        // module 5 makes five, plus kr7300/status and its statistics. The wildcard +/+ does not
        // match kr7300/status/statistics, which is why it is listed itself.
        const QList<Message> after =
            readBack(broker.port(),
                     {QStringLiteral("kr7300/+/+/availability"), QStringLiteral("kr7300/status"),
                      QStringLiteral("kr7300/status/statistics")},
                     7, 3);
        QCOMPARE(after.size(), 7);
        for (const Message& message : after) {
            QVERIFY(message.retained);
            if (message.topic.endsWith(QLatin1String("statistics")))
                QVERIFY(message.payload.contains(R"("hall2":{"port":)") &&
                        message.payload.contains(R"("crc":)"));
            else
                QVERIFY2(message.payload == "offline", qPrintable(message.topic));
        }
    }

    // Killed without a word, the daemon is declared offline by the broker. Home Assistant's
    // discovery meanwhile: one retained entity for each sensor that reads, none for the others.
    void lastWillAndDiscovery() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        SimulatorProcess simulator;
        QVERIFY(simulator.start({}));
        Monitor monitor;
        monitor.start(writeConfig(QStringLiteral("will.conf"), broker.port(), "discovery = homeassistant\n",
                                  line(QStringLiteral("a"), simulator.device, "addresses = 1\ncount = 12")));
        // Each try subscribes for 1 s and is repeated for up to 8 s, until the retained status
        // reads online.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<Message> status =
                    readBack(broker.port(), {QStringLiteral("kr7300/status")}, 1, 1);
                return !status.isEmpty() && status.first().payload == "online";
            },
            8000));
        // Retained, so a subscriber that comes after the first poll hears all of them at once.
        QList<Message> discovery;
        // Repeated until the first message heard is retained, which means the discovery messages
        // are already stored by the broker rather than still being published.
        QVERIFY(QTest::qWaitFor(
            [&] {
                discovery = readBack(broker.port(), {QStringLiteral("homeassistant/#")}, 0, 1);
                return !discovery.isEmpty() && discovery.first().retained;
            },
            6000));
        QCOMPARE(discovery.size(), 8); // the simulator's eight sensors of twelve positions
        for (const Message& message : discovery)
            QVERIFY(message.retained && message.payload.contains(R"("state_topic":"kr7300/a/1/state")"));
        // The topic carries the client_id from writeConfig, the line name and the module address.
        QCOMPARE(discovery.first().topic, QStringLiteral("homeassistant/sensor/test-monitor/a_1_t1/config"));
        // After the kill, the offline status can only have come from the broker, and it is
        // retained.
        monitor.killHard();
        const QList<Message> status = readBack(broker.port(), {QStringLiteral("kr7300/status")}, 1, 3);
        QCOMPARE(status.size(), 1);
        QVERIFY(status.first().retained);
        QCOMPARE(status.first().payload, QByteArray("offline"));
    }

    // Lines behind device servers, named as everywhere else: RTU over TCP and a Modbus TCP
    // gateway; a module the gateway cannot reach is a status, never a temperature.
    void deviceServerLines_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QByteArray>("status");
        // The simulator's arguments for each kind of device server, and the status every state
        // message must carry.
        QTest::newRow("RTU over TCP") << QStringList{"--tcp", "0"} << QByteArray("ok");
        QTest::newRow("Modbus TCP gateway") << QStringList{"--mbap", "0"} << QByteArray("ok");
        QTest::newRow("gateway, module silent")
            << QStringList{"--mbap", "0", "--drop", "1", "--gateway-wait", "50"}
            << QByteArray("gateway-no-reply");
    }
    void deviceServerLines() {
        QFETCH(QStringList, simulator);
        QFETCH(QByteArray, status);
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        SimulatorProcess server;
        // `simulator` is the row's own copy, so adding the address and baud here does not change
        // the test data.
        QVERIFY(server.start(simulator << QStringLiteral("--address") << QStringLiteral("4")
                                       << QStringLiteral("--baud") << QStringLiteral("19200")));
        Monitor monitor;
        monitor.start(writeConfig(QStringLiteral("server.conf"), broker.port(), {},
                                  line(QStringLiteral("hall"), server.device,
                                       "addresses = 4\ncount = 8\ninterval = 300\ntimeout = 300")));
        // Two state messages within 8 s. T1 must appear exactly when the status is ok, and never
        // alongside a gateway's status.
        const QList<Message> states = readBack(broker.port(), {QStringLiteral("kr7300/hall/4/state")}, 2, 8);
        QCOMPARE(states.size(), 2);
        for (const Message& state : states) {
            QVERIFY2(state.payload.contains("\"status\":\"" + status + '"'), state.payload.constData());
            QCOMPARE(state.payload.contains("\"T1\""), status == "ok");
        }
    }

    // A port that goes away (the adapter pulled) makes its modules offline and is opened again
    // once it is back; the other line goes on meanwhile.
    void portLostAndBack() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        // Line a is configured by this path in the test folder, not by a simulator's device, so a
        // second simulator started with the same --link takes the place of the first under the
        // same name.
        const QString link = path(QStringLiteral("ttyPulled"));
        // Held by a pointer so that the first simulator can be destroyed halfway through the test.
        auto pulled = std::make_unique<SimulatorProcess>();
        QVERIFY(pulled->start({QStringLiteral("--link"), link}));
        SimulatorProcess steady;
        QVERIFY(steady.start({}));
        Monitor monitor;
        monitor.start(
            writeConfig(QStringLiteral("pulled.conf"), broker.port(), {},
                        line(QStringLiteral("a"), link, "addresses = 1\ninterval = 200") +
                            line(QStringLiteral("b"), steady.device, "addresses = 1\ninterval = 200")));
        // Reads the retained availability of module 1 on `line` within 1 s; an empty array when
        // nothing is heard.
        const auto availability = [&](const QString& line) {
            const QList<Message> heard =
                readBack(broker.port(), {QStringLiteral("kr7300/%1/1/availability").arg(line)}, 1, 1);
            return heard.isEmpty() ? QByteArray() : heard.first().payload;
        };
        QVERIFY(QTest::qWaitFor([&] { return availability(QStringLiteral("a")) == "online"; }, 5000));
        pulled.reset(); // the pseudo-terminal goes away
        QVERIFY2(QTest::qWaitFor([&] { return availability(QStringLiteral("a")) == "offline"; }, 5000),
                 qPrintable(monitor.log()));
        // Line b is checked while line a is still gone, so one lost port must not stop the other
        // line.
        QCOMPARE(availability(QStringLiteral("b")), QByteArray("online"));
        QVERIFY(stateArrives(broker.port(), QStringLiteral("kr7300/b/1/state"), 2));
        SimulatorProcess back;
        QVERIFY(back.start({QStringLiteral("--link"), link}));
        QVERIFY2(QTest::qWaitFor([&] { return availability(QStringLiteral("a")) == "online"; }, 8000),
                 qPrintable(monitor.log()));
        // The log must show the port being opened again, not just the module coming back online.
        QVERIFY(monitor.log().contains(QLatin1String("open again")));
        QCOMPARE(monitor.stop(), 0);
    }

    // The broker stopped for a while and started again: every state message made meanwhile
    // reaches a subscriber whose session the broker keeps, in order and once each.
    void brokerRestart() {
        // The broker's persistence folder, so that a session and its waiting messages outlive the
        // broker's restart.
        QTemporaryDir persistence;
        Broker broker(dir_.path());
        const QByteArray lines = "allow_anonymous true\npersistence true\npersistence_location " +
                                 persistence.path().toUtf8() + "/\n";
        QVERIFY(broker.start(lines));
        SimulatorProcess simulator;
        QVERIFY(simulator.start({QStringLiteral("--address"), QStringLiteral("1,2")}));
        const int intervalMs = 200;
        // Options for mosquitto_sub: -c turns the clean session off, -i fixes the client id, and
        // -q 1 asks for QoS 1. Together they let the broker queue messages for this reader while
        // it is away.
        const QStringList session{QStringLiteral("-c"), QStringLiteral("-i"),
                                  QStringLiteral("restart-reader"), QStringLiteral("-q"),
                                  QStringLiteral("1")};
        // The reader's session: made, then left, so the broker keeps what comes for it.
        Subscriber first;
        // Ends after one message, leaving the session behind to collect everything published
        // afterwards.
        first.start(broker.port(), {QStringLiteral("kr7300/+/+/state")}, 1, 8, session);
        QTest::qWait(300);
        Monitor monitor;
        monitor.start(
            writeConfig(QStringLiteral("restart.conf"), broker.port(), {},
                        line(QStringLiteral("a"), simulator.device,
                             "addresses = 1,2\ncount = 4\ninterval = " + QByteArray::number(intervalMs))));
        QCOMPARE(first.wait().size(), 1);
        // 0.7 s of normal publishing, then the broker goes down and the monitor must report it.
        QTest::qWait(700);
        broker.stop();
        QVERIFY(monitor.logSays(QStringLiteral("broker"), 5000));
        // At 200 ms per poll, about ten states per module are made during these 2 s while no
        // broker runs.
        QTest::qWait(2000); // polls go on; their messages wait
        // Same lines and, as start() keeps it, the same port, so the monitor's configured port is
        // valid again.
        QVERIFY(broker.start(lines));
        QVERIFY2(monitor.logSays(QStringLiteral("publishing"), 8000), qPrintable(monitor.log()));
        const QList<Message> messages =
            readBack(broker.port(), {QStringLiteral("kr7300/+/+/state")}, 0, 3, session);
        for (const QString& topic :
             {QStringLiteral("kr7300/a/1/state"), QStringLiteral("kr7300/a/2/state")}) {
            const QList<Message> states = onTopic(messages, topic);
            QVERIFY2(states.size() > 20, qPrintable(QStringLiteral("%1: %2").arg(topic).arg(states.size())));
            for (qsizetype i = 1; i < states.size(); ++i) {
                // The bound is 3 × 200 = 600 ms. A gap of zero or less means a repeated message or
                // one out of order.
                const qint64 gap = timeOf(states.at(i).payload) - timeOf(states.at(i - 1).payload);
                // In order, none twice, none missing.
                QVERIFY2(gap > 0 && gap < 3 * intervalMs,
                         qPrintable(QStringLiteral("%1: %2 then %3")
                                        .arg(topic, states.at(i - 1).payload, states.at(i).payload)));
            }
        }
        QCOMPARE(monitor.stop(), 0);
    }

    // The password from its file: the right one is let in, a wrong one or none is refused and
    // said once, not at every try.
    void password_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("accepted");
        // Each row's keys are the [broker] lines written into the configuration. Without them the
        // monitor connects with no username.
        QTest::newRow("right") << QByteArray("username = plant\npassword_file = right.pass\n") << true;
        QTest::newRow("wrong") << QByteArray("username = plant\npassword_file = wrong.pass\n") << false;
        QTest::newRow("none") << QByteArray() << false;
    }
    void password() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, accepted);
        const QString passwords = path(QStringLiteral("broker.passwd"));
        // -c creates the password file anew for each row, and -b takes the password from the
        // command line rather than a prompt.
        QVERIFY(
            run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-c"), QStringLiteral("-b"), passwords,
                                                     QStringLiteral("plant"), QStringLiteral("s3cret")}));
        QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeFile(path(QStringLiteral("right.pass")), "s3cret\n");
        writeFile(path(QStringLiteral("wrong.pass")), "guess\n");
        Broker broker(dir_.path());
        // With anonymous connections off, only the username and password in the file get in.
        QVERIFY(broker.start("allow_anonymous false\npassword_file " + passwords.toUtf8() + '\n'));
        SimulatorProcess simulator;
        QVERIFY(simulator.start({}));
        Monitor monitor;
        monitor.start(writeConfig(QStringLiteral("password.conf"), broker.port(), keys,
                                  line(QStringLiteral("a"), simulator.device, "addresses = 1")));
        // The reader always logs in with the right credentials, so it can read whatever the
        // monitor managed to publish.
        const QStringList credentials{QStringLiteral("-u"), QStringLiteral("plant"), QStringLiteral("-P"),
                                      QStringLiteral("s3cret")};
        QCOMPARE(stateArrives(broker.port(), QStringLiteral("kr7300/a/1/state"), 4, credentials), accepted);
        QCOMPARE(monitor.stop(), 0);
        const QString log = monitor.log();
        // Neither the right password nor the wrong one may ever appear in the monitor's log.
        QVERIFY(!log.contains(QLatin1String("s3cret")) && !log.contains(QLatin1String("guess")));
        if (!accepted) {
            // Tried every second meanwhile, said once.
            QCOMPARE(log.count(QLatin1String("refused")), 1);
            QVERIFY2(log.contains(QLatin1String("not authorised")) || log.contains(QLatin1String("username")),
                     qPrintable(log));
        }
    }

    // TLS with a CA and certificates of the test's own: the broker's certificate checked
    // against ca_file, a client certificate where the broker wants one.
    void tls_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("accepted");
        // Text the monitor's log must contain when the row's keys are refused; empty for the row
        // that gets in.
        QTest::addColumn<QString>("says"); // in the log when refused
        QTest::newRow("our CA, client certificate")
            << QByteArray("ca_file = tls/ca.crt\ncert_file = tls/client.crt\nkey_file = tls/client.key\n")
            << true << QString();
        QTest::newRow("another CA") << QByteArray("ca_file = tls/other-ca.crt\ncert_file = tls/client.crt\n"
                                                  "key_file = tls/client.key\n")
                                    << false << "certificate";
        QTest::newRow("no client certificate") << QByteArray("ca_file = tls/ca.crt\n") << false << "broker";
        QTest::newRow("no TLS") << QByteArray() << false << "broker";
    }
    void tls() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, accepted);
        QFETCH(QString, says);
        const QString tls = path(QStringLiteral("tls"));
        // Certificates are made only in the first row and reused by the others, since dir_ lasts
        // for the whole test case.
        if (!QFileInfo::exists(tls + QStringLiteral("/client.crt"))) {
            QVERIFY(QDir().mkpath(tls));
            // Each key is a fresh P-256 EC key, left unencrypted by -nodes so that neither openssl
            // nor mosquitto asks for a passphrase.
            const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
            const QString openssl = QStringLiteral("openssl");
            // Two self-signed CAs. Only ca signs the server and client certificates, so a monitor
            // that trusts other-ca must reject the broker.
            for (const char* ca : {"ca", "other-ca"})
                QVERIFY(
                    run(openssl,
                        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), QLatin1String(ca) + QStringLiteral(".key"),
                                        QStringLiteral("-out"), QLatin1String(ca) + QStringLiteral(".crt"),
                                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=") + QLatin1String(ca)},
                        tls));
            writeFile(tls + QStringLiteral("/server.ext"), "subjectAltName=IP:127.0.0.1\n");
            writeFile(tls + QStringLiteral("/client.ext"), "extendedKeyUsage=clientAuth\n");
            for (const char* who : {"server", "client"}) {
                const QString name = QLatin1String(who);
                QVERIFY(run(openssl,
                            QStringList{QStringLiteral("req")} + ec +
                                QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                            QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                            QStringLiteral("-subj"),
                                            QStringLiteral("/CN=") +
                                                (name == u"server" ? QStringLiteral("127.0.0.1") : name)},
                            tls));
                // Each request is signed by ca; -CAcreateserial makes the serial file on the first
                // signing.
                QVERIFY(run(openssl,
                            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                             name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                             QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                             name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-extfile"), name + QStringLiteral(".ext")},
                            tls));
            }
        }
        Broker broker(dir_.path());
        // require_certificate makes the broker refuse any client that shows no certificate of its
        // CA, which covers both the "no client certificate" and the "no TLS" rows.
        QVERIFY(broker.start("allow_anonymous true\ncafile " + tls.toUtf8() + "/ca.crt\ncertfile " +
                             tls.toUtf8() + "/server.crt\nkeyfile " + tls.toUtf8() +
                             "/server.key\nrequire_certificate true\n"));
        SimulatorProcess simulator;
        QVERIFY(simulator.start({}));
        Monitor monitor;
        monitor.start(writeConfig(QStringLiteral("tls.conf"), broker.port(), keys,
                                  line(QStringLiteral("a"), simulator.device, "addresses = 1")));
        // The reader shows the test's own client certificate, so it can read whatever the monitor
        // managed to publish.
        const QStringList reader{QStringLiteral("--cafile"), tls + QStringLiteral("/ca.crt"),
                                 QStringLiteral("--cert"),   tls + QStringLiteral("/client.crt"),
                                 QStringLiteral("--key"),    tls + QStringLiteral("/client.key")};
        QCOMPARE(stateArrives(broker.port(), QStringLiteral("kr7300/a/1/state"), 4, reader), accepted);
        QCOMPARE(monitor.stop(), 0);
        // The log is printed for every row, so the output shows what each refusal looked like.
        qDebug("%s", qPrintable(monitor.log()));
        if (!accepted)
            QVERIFY2(monitor.log().contains(says), qPrintable(monitor.log()));
    }

    // A mistake in the file: named by file, line and key, status 2, nothing opened; --check
    // of a good one prints what would be polled and sends nothing.
    void badConfigAndCheck() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        Subscriber subscriber;
        // Subscribed to every topic for 2 s. It must hear nothing, which shows that neither run
        // below published anything.
        subscriber.start(broker.port(), {QStringLiteral("#")}, 1, 2);
        const QString bad =
            writeConfig(QStringLiteral("bad.conf"), broker.port(), "qos = 7\n",
                        line(QStringLiteral("a"), QStringLiteral("/dev/null"), "addresses = 1"));
        QProcess process;
        process.start(QStringLiteral(KR7300D_PATH),
                      {QStringLiteral("monitor"), QStringLiteral("--config"), bad});
        QVERIFY(process.waitForFinished(kProcessMs));
        // Exit status 2 stands for a configuration mistake, and nothing may be opened before the
        // daemon exits.
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
                 QStringLiteral("kr7300d monitor: %1:7: qos: '7' is no whole number in 0..2\n").arg(bad));

        const QString good =
            writeConfig(QStringLiteral("good.conf"), broker.port(), {},
                        line(QStringLiteral("a"), QStringLiteral("/dev/null"), "addresses = 1-3"));
        process.start(QStringLiteral(KR7300D_PATH), {QStringLiteral("monitor"), QStringLiteral("--check"),
                                                     QStringLiteral("--config"), good});
        QVERIFY(process.waitForFinished(kProcessMs));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // The range 1-3 is printed expanded as 1,2,3, with the baud written by line().
        QVERIFY2(out.contains(QLatin1String("line a: /dev/null at 19200 baud, modules 1,2,3")),
                 qPrintable(out));
        QVERIFY(subscriber.wait().isEmpty());
    }

    // SIGHUP: a bad new file is reported and the running one kept; a good one is taken.
    void reload() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        SimulatorProcess simulator;
        // The simulator has modules 1 and 2, but the first configuration polls only module 1.
        QVERIFY(simulator.start({QStringLiteral("--address"), QStringLiteral("1,2")}));
        const QString config = writeConfig(QStringLiteral("reload.conf"), broker.port(), {},
                                           line(QStringLiteral("a"), simulator.device, "addresses = 1"));
        Monitor monitor;
        monitor.start(config);
        QVERIFY(stateArrives(broker.port(), QStringLiteral("kr7300/a/1/state"), 4));
        writeConfig(QStringLiteral("reload.conf"), broker.port(), {},
                    line(QStringLiteral("a"), simulator.device, "addresses = 1,2\ninterval = x"));
        monitor.signal(SIGHUP);
        QVERIFY2(monitor.logSays(QStringLiteral("reload.conf:12: interval:"), 3000),
                 qPrintable(monitor.log()));
        QVERIFY(monitor.log().contains(QLatin1String("kept")));
        // Module 1 is still polled under the configuration that was kept.
        QVERIFY(stateArrives(broker.port(), QStringLiteral("kr7300/a/1/state"), 3));
        writeConfig(QStringLiteral("reload.conf"), broker.port(), {},
                    line(QStringLiteral("a"), simulator.device, "addresses = 1,2"));
        monitor.signal(SIGHUP);
        // A state from module 2 shows that the good file has been taken.
        QVERIFY(stateArrives(broker.port(), QStringLiteral("kr7300/a/2/state"), 4));
        QCOMPARE(monitor.stop(), 0);
    }

    // prometheus-mqtt-exporter, as Debian ships it, takes the state payloads as they stand.
    void prometheusExporter() {
        const QString exporter = QStringLiteral("prometheus-mqtt-exporter");
        if (QStandardPaths::findExecutable(exporter).isEmpty())
            QSKIP("prometheus-mqtt-exporter is not installed (scripts/setup installs it)");
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        SimulatorProcess simulator;
        QVERIFY(simulator.start({QStringLiteral("--address"), QStringLiteral("1,2"),
                                 QStringLiteral("--sensors"), QStringLiteral("2,8")}));
        const QString exporterConfig = path(QStringLiteral("mqtt-exporter.yaml"));
        // The device_id_regex takes "line/module" from the topic, and that becomes the sensor
        // label. Only T1 and T3 are turned into metrics.
        writeFile(exporterConfig,
                  "mqtt:\n  server: tcp://127.0.0.1:" + QByteArray::number(broker.port()) +
                      "\n  topic_path: kr7300/+/+/state\n"
                      "  device_id_regex: \"kr7300/(?P<deviceid>[^/]+/[^/]+)/state\"\n  qos: 0\n"
                      "cache:\n  timeout: 10m\nmetrics:\n"
                      "  - prom_name: kr7300_t1_celsius\n    mqtt_name: T1\n    help: sensor 1\n"
                      "    type: gauge\n"
                      "  - prom_name: kr7300_t3_celsius\n    mqtt_name: T3\n    help: sensor 3\n"
                      "    type: gauge\n");
        const int httpPort = freePort();
        QProcess consumer;
        consumer.setProcessChannelMode(QProcess::MergedChannels);
        consumer.start(exporter, {QStringLiteral("-config"), exporterConfig,
                                  QStringLiteral("-listen-address"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("-listen-port"), QString::number(httpPort)});
        QVERIFY(consumer.waitForStarted(kProcessMs));
        // The exporter must accept HTTP connections before the monitor starts publishing.
        QVERIFY(listening(httpPort, 5000));
        Monitor monitor;
        monitor.start(writeConfig(
            QStringLiteral("prometheus.conf"), broker.port(), {},
            line(QStringLiteral("a"), simulator.device, "addresses = 1,2\ncount = 4\ninterval = 200")));
        QByteArray metrics;
        // Each try opens a new connection and repeats for up to 8 s, until both metrics show up,
        // with module 1's T1 among them.
        const bool seen = QTest::qWaitFor(
            [&] {
                LoopbackSocket http;
                if (!http.connectTo(httpPort))
                    return false;
                metrics = http.get("/metrics", 2000);
                return metrics.contains("kr7300_t3_celsius{") &&
                       metrics.contains("kr7300_t1_celsius{sensor=\"a/1\"");
            },
            8000);
        QVERIFY2(seen, metrics.constData());
        // Sensor 1 of both, sensor 3 of module 2 only: module 1 has none there (null).
        QVERIFY(QRegularExpression(
                    QStringLiteral(R"(kr7300_t1_celsius\{sensor="a/1",topic="kr7300/a/1/state"\} 21( |$))"),
                    QRegularExpression::MultilineOption)
                    .match(QString::fromUtf8(metrics))
                    .hasMatch());
        QVERIFY(metrics.contains("kr7300_t3_celsius{sensor=\"a/2\""));
        QVERIFY(!metrics.contains("kr7300_t3_celsius{sensor=\"a/1\""));
        QCOMPARE(monitor.stop(), 0);
        // The exporter is stopped by the test itself, since no helper owns it.
        consumer.terminate();
        consumer.waitForFinished(kProcessMs);
    }
};

// A QCoreApplication without a GUI runs the slots in order. The moc include is needed because
// TestMonitor is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
