// SPDX-License-Identifier: GPL-3.0-or-later
// bench-monitor: kr7300d monitor on simulated lines, publishing to a mosquitto of its own, read
// back by a subscriber in this process. Prints figures; judges nothing.
//
//   The plant: --lines lines of --modules simulated modules each (19200 baud, drifting
//   temperatures), --registers registers a module every --interval ms, for --seconds.
//   CPU: the daemon's user + system time over the run after its first seconds, as a share of
//   one core. Memory: its resident size a quarter into the run and at its end, and its peak.
//   Delay: from a state message's own time (taken by the daemon as the reply's last byte was
//   read, in whole milliseconds) to its arrival at the subscriber; the truncation of that time
//   makes each figure up to 1 ms too long.
//   Queue: the broker is then stopped for --outage seconds; the daemon's statistics after the
//   reconnect give the messages it kept and its own estimate of their memory, beside the growth
//   of its resident size over the outage.

#include "figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSkipped = 77; // for CTest: a tool is missing

// Binds a loopback TCP socket with port 0 so the kernel picks an unused port, reads that port back
// with getsockname, then closes the socket and returns the number; returns 0 when bind or
// getsockname fails.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Truncates the file and writes the whole text, returning false if the open fails or the write is
// short; only then does it limit the file to owner read and write.
bool writePrivate(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// What the subscriber heard, filled on libmosquitto's thread.
struct Heard {
    // Guards the three fields below, which the callbacks fill on libmosquitto's thread while main
    // reads and clears them; connected is atomic so the wait loops can poll it without the lock.
    std::mutex mutex;
    std::vector<double> delaysMs;
    // Counts every state message, including those without a parsable time, so it can exceed the
    // size of delaysMs.
    qint64 states = 0;
    QByteArray lastStatistics;
    std::atomic<bool> connected{false};
};

// The clock is read before locking and parsing, so neither is counted in the delay. A statistics
// message is kept whole, replacing the previous one; any other message is counted and its "time"
// value parsed. The 8 skipped characters are the length of "time":" and the value runs to the next
// quote. For example, arrival at …1234.567 ms against a message time of …1232 ms records 2.567 ms.
void onMessage(mosquitto*, void* context, const mosquitto_message* message) {
    const qint64 nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    auto* heard = static_cast<Heard*>(context);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    std::lock_guard lock(heard->mutex);
    if (QByteArray(message->topic).endsWith("/statistics")) {
        heard->lastStatistics = payload;
        return;
    }
    ++heard->states;
    const qsizetype from = payload.indexOf("\"time\":\"");
    if (from < 0)
        return;
    const QByteArray time = payload.mid(from + 8, payload.indexOf('"', from + 8) - from - 8);
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODateWithMs);
    // A time that is not ISO 8601 with milliseconds gives an invalid QDateTime, so the message is
    // counted but adds no delay.
    if (at.isValid())
        heard->delaysMs.push_back(double(nowUs) / 1000.0 - double(at.toMSecsSinceEpoch()));
}

// libmosquitto calls this after every connect, including the reconnect once the broker restarts.
// The subscriptions are made here so they are renewed on the fresh broker, which holds none.
// connected is set last, so main's wait ends only after both subscriptions have been queued.
void onConnect(mosquitto* mosq, void* context, int rc) {
    if (rc != 0)
        return;
    mosquitto_subscribe(mosq, nullptr, "bench/+/+/state", 0);
    mosquitto_subscribe(mosq, nullptr, "bench/status/statistics", 0);
    static_cast<Heard*>(context)->connected = true;
}

// A number field of the statistics' JSON; -1 when absent.
qint64 field(const QByteArray& json, const char* name) {
    // Matches only unsigned integers written straight after the quoted name. The closing quote in
    // the pattern means "queue" cannot match "queue_bytes". For example, given
    // {"queue":12,"queue_bytes":900}, the name "queue" yields 12.
    const QRegularExpression pattern(QStringLiteral("\"%1\":(\\d+)").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(json));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Owns one mosquitto process. start can be called again after stop, which the outage case relies
// on, and the destructor stops it on any early return from main.
class Broker {
public:
    Broker(QString config, int port) : config_(std::move(config)), port_(port) {}
    ~Broker() { stop(); }
    bool start() {
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config_});
        // waitForStarted only shows that the process launched; the loop below checks that it
        // actually accepts connections.
        if (!process_.waitForStarted(5000))
            return false;
        // Listening once a connection is taken.
        for (int i = 0; i < 50; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        // Sends SIGTERM first, escalates to kill after 5 s, then waits again so the process is
        // reaped before a restart.
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QString config_;
    int port_;
    QProcess process_;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("kr7300d monitor on simulated lines, to a real broker."));
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("A short run: 2 lines of 2 modules, 8 s."));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("Lines (default 4)."),
                                   QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("Modules a line (default 8)."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption registers(QStringLiteral("registers"),
                                       QStringLiteral("Registers a poll (default 24)."), QStringLiteral("n"),
                                       QStringLiteral("24"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("ms between polls (default 1000)."),
                                      QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of the run (default 180)."), QStringLiteral("s"),
                                     QStringLiteral("180"));
    const QCommandLineOption outage(QStringLiteral("outage"),
                                    QStringLiteral("Seconds the broker is away after the run (default 60)."),
                                    QStringLiteral("s"), QStringLiteral("60"));
    parser.addOptions({quick, lines, modules, registers, interval, seconds, outage});
    parser.process(app);
    // --quick overrides lines, modules, seconds and outage, but not registers or interval.
    const bool short_ = parser.isSet(quick);
    const int lineCount = short_ ? 2 : parser.value(lines).toInt();
    const int moduleCount = short_ ? 2 : parser.value(modules).toInt();
    const int registerCount = parser.value(registers).toInt();
    const int intervalMs = parser.value(interval).toInt();
    const int runSeconds = short_ ? 8 : parser.value(seconds).toInt();
    const int outageSeconds = short_ ? 3 : parser.value(outage).toInt();
    // Addresses run from 1 to the module count, so that count is capped at 249. Registers are
    // capped at 24, the number of sensors each simulator is given. A run of at least 4 s makes the
    // quarter used for the warm-up at least 1 s.
    if (lineCount < 1 || moduleCount < 1 || moduleCount > 249 || registerCount < 1 || registerCount > 24 ||
        intervalMs < 50 || runSeconds < 4 || outageSeconds < 1) {
        std::fprintf(stderr, "bench-monitor: a value out of range\n");
        return 2;
    }
    // Also looks in /usr/sbin, which may not be on the PATH.
    for (const char* tool : {"mosquitto"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            std::printf("bench-monitor: %s is not installed (scripts/setup installs it); skipped\n", tool);
            return kSkipped;
        }

    // The directory and both configuration files in it are removed when dir goes out of scope at
    // the end of main.
    QTemporaryDir dir;
    const int port = freePort();
    // The listener binds to loopback only, and anonymous clients are allowed because neither the
    // subscriber nor the daemon sends credentials.
    QByteArray brokerConfig = "listener " + QByteArray::number(port) + " 127.0.0.1\nallow_anonymous true\n";
    if (::geteuid() == 0)
        brokerConfig.prepend("user root\n"); // else it changes to its own user
    writePrivate(dir.filePath(QStringLiteral("mosquitto.conf")), brokerConfig);
    Broker broker(dir.filePath(QStringLiteral("mosquitto.conf")), port);
    if (!broker.start()) {
        std::fprintf(stderr, "bench-monitor: mosquitto did not start\n");
        return 1;
    }

    // The simulator takes the addresses as "1,2,…,n", while the daemon's configuration below names
    // the same set as the range "1-n".
    QStringList addresses;
    for (int m = 1; m <= moduleCount; ++m)
        addresses << QString::number(m);
    const QString addressList = addresses.join(u',');
    std::vector<std::unique_ptr<QProcess>> simulators;
    // The prefix must stay "bench", because the subscriber's topics in onConnect begin with it.
    QByteArray config = "[broker]\nport = " + QByteArray::number(port) +
                        "\nprefix = bench\nclient_id = bench-monitor\nreconnect_max = 1\nstatistics = 1\n";
    // Starts one simulator per line, each seeded with its own line number, and adds one [line
    // lineN] section per line to the daemon's configuration.
    for (int l = 0; l < lineCount; ++l) {
        auto simulator = std::make_unique<QProcess>();
        // stderr passes straight through, while stdout stays readable so the device can be taken
        // from its first line.
        simulator->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator->start(QStringLiteral(KR7300_SIM_PATH),
                         {QStringLiteral("--address"), addressList, QStringLiteral("--sensors"),
                          QStringLiteral("24"), QStringLiteral("--drift"), QStringLiteral("--seed"),
                          QString::number(l + 1)});
        if (!simulator->waitForReadyRead(5000)) {
            std::fprintf(stderr, "bench-monitor: the simulator did not start\n");
            return 1;
        }
        // Takes the simulator's first output line, trimmed of its newline, as the port the daemon
        // opens for this line.
        const QByteArray device = simulator->readLine().trimmed();
        config += "\n[line line" + QByteArray::number(l + 1) + "]\nport = " + device +
                  "\nbaud = 19200\naddresses = 1-" + QByteArray::number(moduleCount) +
                  "\ncount = " + QByteArray::number(registerCount) +
                  "\ninterval = " + QByteArray::number(intervalMs) + '\n';
        simulators.push_back(std::move(simulator));
    }
    const QString configPath = dir.filePath(QStringLiteral("monitor.conf"));
    writePrivate(configPath, config);

    mosquitto_lib_init();
    Heard heard;
    // Clean session, with &heard passed as the context that both callbacks cast back.
    mosquitto* subscriber = mosquitto_new("bench-reader", true, &heard);
    mosquitto_connect_callback_set(subscriber, onConnect);
    mosquitto_message_callback_set(subscriber, onMessage);
    // A fixed 1 s reconnect delay brings the subscriber back within about a second of the broker's
    // restart.
    mosquitto_reconnect_delay_set(subscriber, 1, 1, false);
    mosquitto_connect(subscriber, "127.0.0.1", port, 30);
    mosquitto_loop_start(subscriber);
    // Waits up to 5 s for the subscription, then goes on whether or not it has connected.
    for (int i = 0; i < 50 && !heard.connected; ++i)
        QThread::msleep(100);

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(QStringLiteral(KR7300D_PATH),
                 {QStringLiteral("monitor"), QStringLiteral("--config"), configPath});
    if (!daemon.waitForStarted(5000)) {
        std::fprintf(stderr, "bench-monitor: kr7300d did not start\n");
        return 1;
    }
    // The pid is used by the bench helpers for CPU time and resident-size readings of the daemon.
    const long pid = long(daemon.processId());
    const QString proc = QString::number(pid);

    // The first seconds open the ports and connect: counted out of the CPU share.
    const int warmUpSeconds = std::min(3, runSeconds / 4);
    // For example, a 180 s run gives a warm-up of 3 s and an 8 s run gives 2 s.
    QThread::sleep(unsigned(warmUpSeconds));
    {
        // Discards what was heard during the warm-up, so the counts and delays cover the steady
        // part only.
        std::lock_guard lock(heard.mutex);
        heard.delaysMs.clear();
        heard.states = 0;
    }
    const auto steadyStart = bench::Clock::now();
    const double cpuStart = bench::processCpuMs(pid);
    long rssQuarter = 0;
    const int steadySeconds = runSeconds - warmUpSeconds;
    for (int s = 1; s <= steadySeconds; ++s) {
        QThread::sleep(1);
        // Samples the resident size at a quarter of the steady part; for example, 177 steady
        // seconds sample it at s = 44.
        if (s == std::max(1, steadySeconds / 4))
            rssQuarter = bench::currentRssKb(proc);
    }
    // Measured rather than taken as steadySeconds × 1000, because each sleep can overrun.
    const double wallMs = bench::milliseconds(bench::Clock::now() - steadyStart);
    const double cpuMs = bench::processCpuMs(pid) - cpuStart;
    const long rssEnd = bench::currentRssKb(proc);
    std::vector<double> delays;
    qint64 states = 0;
    {
        // Copies under the lock, since the callback keeps appending while the run goes on.
        std::lock_guard lock(heard.mutex);
        delays = heard.delaysMs;
        states = heard.states;
    }

    // The broker away: the daemon keeps what it polls meanwhile.
    broker.stop();
    heard.connected = false;
    QThread::sleep(unsigned(outageSeconds));
    // Sampled before the restart, so the growth reflects what was kept during the outage and not
    // yet sent.
    const long rssOutage = bench::currentRssKb(proc);
    {
        std::lock_guard lock(heard.mutex);
        // Cleared so that only statistics arriving after the restart can be accepted; the loop
        // also insists on a non-zero reconnect count.
        heard.lastStatistics.clear();
    }
    broker.start();
    QByteArray statistics;
    // Waits up to about 10 s, in 100 ms steps, for the statistics sent after the reconnect.
    for (int i = 0; i < 100 && statistics.isEmpty(); ++i) {
        QThread::msleep(100);
        std::lock_guard lock(heard.mutex);
        if (field(heard.lastStatistics, "reconnects") > 0)
            statistics = heard.lastStatistics;
    }
    // Read before the daemon is terminated, while its process can still be read.
    const long peak = bench::peakRssKb(proc);
    daemon.terminate();
    daemon.waitForFinished(10000);
    mosquitto_loop_stop(subscriber, true);
    mosquitto_destroy(subscriber);
    mosquitto_lib_cleanup();

    // Assumes one state message per module per interval. For example, 4 lines × 8 modules × 177000
    // ms / 1000 ms gives about 5664 messages.
    const double expected = double(lineCount) * moduleCount * wallMs / intervalMs;
    std::printf("\nbench-monitor: %d lines x %d modules x %d registers every %d ms, %d s steady (load %s)\n",
                lineCount, moduleCount, registerCount, intervalMs, steadySeconds,
                qPrintable(bench::loadAverage()));
    std::printf("  state messages received      %lld of about %.0f due\n", static_cast<long long>(states),
                expected);
    // Expressed as a share of one core. For example, 885 ms of CPU over 177000 ms of wall time
    // prints 0.50 %.
    std::printf("  daemon CPU                   %.2f %% of one core\n", 100.0 * cpuMs / wallMs);
    std::printf("  daemon memory                %.1f MiB a quarter in, %.1f MiB at the end, peak %.1f MiB\n",
                rssQuarter / 1024.0, rssEnd / 1024.0, peak / 1024.0);
    std::printf(
        "  reply to subscriber          median %.1f ms, 90%% %.1f ms, 99%% %.1f ms, max %.1f ms (%zu)\n",
        bench::percentile(delays, 0.5), bench::percentile(delays, 0.9), bench::percentile(delays, 0.99),
        bench::percentile(delays, 1.0), delays.size());
    const qint64 queued = field(statistics, "queue");
    const qint64 queuedBytes = field(statistics, "queue_bytes");
    // field returns -1 when the statistics are absent, and that case, like a count of 0, takes the
    // else branch.
    if (queued > 0)
        std::printf(
            "  broker away %d s              %lld messages kept; %.0f bytes each by the queue's count, "
            "%.0f bytes each by resident growth (%.1f MiB)\n",
            outageSeconds, static_cast<long long>(queued), double(queuedBytes) / double(queued),
            (rssOutage - rssEnd) * 1024.0 / double(queued), (rssOutage - rssEnd) / 1024.0);
    else
        std::printf("  broker away %d s              no statistics after the reconnect\n", outageSeconds);
    // The simulators are stopped last, after the daemon that polls them has exited.
    for (auto& simulator : simulators) {
        simulator->terminate();
        simulator->waitForFinished(5000);
    }
    return 0;
}
