// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/monitor_run.h"

#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/line_choice.h"
#include "cli/monitor/monitor_log.h"
#include "link/port_names.h"
#include "module/temperature.h"
#include "settings/settings_places.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// How long a stop waits for the broker to take the last messages.
constexpr int kStopWaitMs = 3000;

// localhost, 127.0.0.0/8 or ::1.
bool onLoopback(const QString& host) {
    // The test is on the text alone: a host name that resolves to loopback, other than
    // "localhost", counts as remote. Its only effect is the warning in start().
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.startsWith(QLatin1String("127.")) || host == u"::1" || host == u"[::1]";
}

// The lines' ports as `read` opens them; devices by name each take a slot of this run's mapping.
Outcome<std::vector<LineChoice>> chooseLines(const MonitorConfig& config) {
    // A failure in any line stops the whole choice and names that line, as in "line hall: ...". In
    // that case no mapping is installed.
    std::vector<LineChoice> choices;
    PortMap mapped;
    // Each line is offered its own slot, kLastPort + 1 for the first line, + 2 for the second,
    // whether or not its port uses it.
    int slot = kLastPort;
    for (const LineConfig& line : config.lines) {
        Outcome<LineChoice> choice = choosePort(line.port, line.baud, ++slot);
        if (!choice)
            return failure(QStringLiteral("line %1: %2").arg(line.name, choice.why()));
        if (choice->mapped)
            mapped.insert(choice->portNumber, choice->device);
        choices.push_back(*choice);
    }
    // The mapping is installed only after every line was chosen. This runs on each call: the check
    // in runMonitor, then every startLines.
    setCommandLinePorts(mapped);
    return choices;
}

} // namespace

MonitorRun::MonitorRun(MonitorConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    counts_.started = QDateTime::currentDateTime();
    // The timer is only connected here; start() and reload() start it with the configured
    // interval.
    connect(&statistics_, &QTimer::timeout, this, &MonitorRun::publishStatistics);
}

MonitorRun::~MonitorRun() = default;

void MonitorRun::start() {
    const BrokerConfig& broker = config_.broker;
    if (!broker.tls() && !onLoopback(broker.host))
        monitorLog(LogPriority::Warning,
                   QStringLiteral("the broker %1 is not on this machine and is reached without TLS: what is "
                                  "published%2 crosses the network in the clear; give ca_file for TLS")
                       .arg(broker.host,
                            config_.password.isEmpty() ? QString() : QStringLiteral(", and the password,")));
    // The retained status is set before the publisher starts, so "online" is among the first
    // things it has to send.
    publisher_ = std::make_unique<BrokerPublisher>(broker, config_.password);
    // A statistics message is published on every connection to the broker, not only when the timer
    // fires.
    connect(publisher_.get(), &BrokerPublisher::brokerConnected, this, &MonitorRun::publishStatistics);
    publisher_->setRetained(statusTopic(broker.prefix), kOnline);
    publisher_->start();
    startLines();
    // statisticsSeconds = 60 gives a 60000 ms interval.
    statistics_.start(broker.statisticsSeconds * 1000);
    monitorLog(LogPriority::Notice,
               QStringLiteral("polling %1 for the broker %2:%3, topics under %4/")
                   .arg(config_.lines.size() == 1 ? QStringLiteral("1 line")
                                                  : QStringLiteral("%1 lines").arg(config_.lines.size()))
                   .arg(broker.host)
                   .arg(broker.port)
                   .arg(broker.prefix));
}

void MonitorRun::startLines() {
    // If the choice fails, the error is logged and no poller starts, but the publisher keeps
    // running. After a reload this leaves no line polled.
    const Outcome<std::vector<LineChoice>> choices = chooseLines(config_);
    if (!choices) {
        monitorLog(LogPriority::Error, choices.why());
        return;
    }
    // Counts are rebuilt, so lines dropped by a reload leave the statistics. Each configured
    // module is inserted with zero counts, so it appears before its first poll.
    counts_.lines.clear();
    for (qsizetype i = 0; i < config_.lines.size(); ++i) {
        const LineConfig& line = config_.lines.at(i);
        LineCounts& lineCounts = counts_.lines[line.name];
        lineCounts.port = line.port;
        for (int address : line.addresses)
            lineCounts.modules[address];
        auto poller = std::make_unique<LinePoller>(line, choices->at(size_t(i)));
        // Each lambda captures a copy of the LineConfig, so it stays valid after reload replaces
        // config_.lines.
        connect(poller.get(), &LinePoller::polled, this,
                [this, line](const ModulePoll& poll) { polled(line, poll); });
        connect(poller.get(), &LinePoller::availabilityChanged, this, [this, line](int address, bool online) {
            counts_.lines[line.name].modules[address].online = online;
            publisher_->setRetained(availabilityTopic(config_.broker.prefix, line.name, address),
                                    online ? kOnline : kOffline);
            monitorLog(online ? LogPriority::Info : LogPriority::Warning,
                       QStringLiteral("line %1 module %2 %3")
                           .arg(line.name)
                           .arg(address)
                           .arg(online ? "online" : "offline"));
        });
        connect(poller.get(), &LinePoller::portChanged, this, [this, line](bool open, const QString& why) {
            counts_.lines[line.name].open = open;
            if (open)
                monitorLog(LogPriority::Notice,
                           QStringLiteral("line %1: %2 open again").arg(line.name, line.port));
            else
                monitorLog(LogPriority::Error,
                           QStringLiteral("line %1: %2; trying again").arg(line.name, why));
        });
        pollers_.push_back(std::move(poller));
    }
    // Pollers start only after all of them are built. Each line's open flag is read right after
    // its start.
    for (const auto& poller : pollers_) {
        poller->start();
        counts_.lines[poller->config().name].open = poller->portOpen();
    }
}

void MonitorRun::stopLines() {
    for (const auto& poller : pollers_)
        poller->stop();
    pollers_.clear();
}

// Every poll, failed or not, counts and is published. Failures are also counted under their status
// token.
void MonitorRun::polled(const LineConfig& line, const ModulePoll& poll) {
    ModuleCounts& module = counts_.lines[line.name].modules[poll.address];
    ++module.polls;
    if (poll.outcome.status != ReplyStatus::Ok)
        ++module.faults[replyStatusToken(poll.outcome)];
    const QString& prefix = config_.broker.prefix;
    publisher_->publishState(stateTopic(prefix, line.name, poll.address), statePayload(poll, line.first));
    // Discovery is sent only for an Ok poll and only for sensors that have a reading. A sensor
    // with kNoReadingWord gets no Home Assistant entity until it reads.
    if (!config_.broker.discovery || poll.outcome.status != ReplyStatus::Ok)
        return;
    for (qsizetype r = 0; r < poll.words.size(); ++r) {
        if (poll.words.at(r) == kNoReadingWord)
            continue;
        const Discovery discovery =
            sensorDiscovery(config_.broker.discoveryPrefix, prefix, config_.broker.clientId, line.name,
                            poll.address, line.first + int(r));
        // insert().second is true only the first time, so each discovery topic is published once
        // per broker connection setup. reload clears the set when the publisher is replaced.
        if (discovered_.insert(discovery.topic).second)
            publisher_->setRetained(discovery.topic, discovery.payload);
    }
}

void MonitorRun::publishStatistics() {
    // Snapshots the publisher's counters and each port's open state, so the message reflects this
    // moment and not just the last event.
    counts_.queued = publisher_->queued();
    counts_.queuedBytes = publisher_->queuedBytes();
    counts_.dropped = publisher_->dropped();
    counts_.reconnects = publisher_->reconnects();
    counts_.published = publisher_->published();
    for (const auto& poller : pollers_)
        counts_.lines[poller->config().name].open = poller->portOpen();
    publisher_->setRetained(statisticsTopic(config_.broker.prefix), statisticsPayload(counts_));
}

void MonitorRun::reload() {
    // The file is read before anything is stopped, so a bad file leaves the pollers and the
    // publisher running untouched.
    Outcome<MonitorConfig> fresh = readMonitorConfig(config_.file);
    if (!fresh) {
        monitorLog(LogPriority::Error, fresh.why() + QStringLiteral("; the running configuration is kept"));
        return;
    }
    monitorLog(LogPriority::Notice, QStringLiteral("%1 read again").arg(config_.file));
    stopLines();
    // Modules no longer polled say so.
    for (const LineConfig& line : std::as_const(config_.lines))
        for (int address : line.addresses) {
            bool kept = false;
            for (const LineConfig& now : std::as_const(fresh->lines))
                kept = kept || (now.name == line.name && now.addresses.contains(address));
            if (!kept)
                publisher_->setRetained(availabilityTopic(config_.broker.prefix, line.name, address),
                                        kOffline);
        }
    // A changed broker section or password means a new connection. Everything is first marked
    // offline under the old prefix, then the old publisher gets up to kStopWaitMs to deliver.
    if (!(fresh->broker == config_.broker) || fresh->password != config_.password) {
        publisher_->setRetained(statusTopic(config_.broker.prefix), kOffline);
        for (const LineConfig& line : std::as_const(config_.lines))
            for (int address : line.addresses)
                publisher_->setRetained(availabilityTopic(config_.broker.prefix, line.name, address),
                                        kOffline);
        publisher_->stop(kStopWaitMs);
        auto next = std::make_unique<BrokerPublisher>(fresh->broker, fresh->password);
        // The new publisher takes the old one's queue before replacing it.
        next->takeQueue(*publisher_);
        publisher_ = std::move(next);
        connect(publisher_.get(), &BrokerPublisher::brokerConnected, this, &MonitorRun::publishStatistics);
        publisher_->setRetained(statusTopic(fresh->broker.prefix), kOnline);
        publisher_->start();
        // Discovery is cleared so the new broker, or new prefix, receives every sensor's config
        // again.
        discovered_.clear();
    }
    // config_ must be replaced before startLines, which reads it. The timer restarts with the
    // possibly new interval.
    config_ = std::move(*fresh);
    statistics_.start(config_.broker.statisticsSeconds * 1000);
    startLines();
}

void MonitorRun::stop() {
    // The timer and pollers stop first, so no state or statistics can be published after the
    // offline messages.
    statistics_.stop();
    stopLines();
    const QString& prefix = config_.broker.prefix;
    for (const LineConfig& line : std::as_const(config_.lines))
        for (int address : line.addresses)
            publisher_->setRetained(availabilityTopic(prefix, line.name, address), kOffline);
    // A final statistics message is sent before the status goes offline. That status is the last
    // retained message set.
    publishStatistics();
    publisher_->setRetained(statusTopic(prefix), kOffline);
    // stop returns how many messages were still unsent when the wait ended; 0 means everything was
    // delivered.
    const qsizetype left = publisher_->stop(kStopWaitMs);
    monitorLog(LogPriority::Notice,
               left == 0 ? QStringLiteral("stopped")
                         : QStringLiteral("stopped; %1 messages could not be published").arg(left));
}

// Returns the Usage exit code for a bad file or port before anything is opened. With checkOnly it
// returns Ok after printing; otherwise it returns what the event loop exits with.
int runMonitor(const QString& configFile, bool checkOnly, const QString& programDirectory) {
    Outcome<MonitorConfig> config = readMonitorConfig(configFile);
    if (!config) {
        std::fprintf(stderr, "kr7300d monitor: %s\n", qPrintable(config.why()));
        return exitCode(ExitStatus::Usage);
    }
    // COMn leads where it leads for read: the variable, else ports.map beside the programs.
    usePortMapFile(SettingsPlaces::forProgram(programDirectory).readPath(kPortMapFile));
    // The ports are chosen here only to check them; startLines chooses them again when polling
    // begins.
    if (const Outcome<std::vector<LineChoice>> lines = chooseLines(*config); !lines) {
        std::fprintf(stderr, "kr7300d monitor: %s: %s\n", qPrintable(configFile), qPrintable(lines.why()));
        return exitCode(ExitStatus::Usage);
    }
    if (checkOnly) {
        std::fputs(describeMonitorConfig(*config).toUtf8().constData(), stdout);
        return exitCode(ExitStatus::Ok);
    }
    MonitorRun run(std::move(*config));
    Interruption interruption;
    interruption.arm(true);
    // SIGTERM or SIGINT stops the run cleanly before the loop ends with exit code Ok; a hang-up
    // rereads the file.
    QObject::connect(&interruption, &Interruption::interrupted, &run, [&run] {
        run.stop();
        QCoreApplication::exit(exitCode(ExitStatus::Ok));
    });
    QObject::connect(&interruption, &Interruption::hungUp, &run, &MonitorRun::reload);
    run.start();
    return QCoreApplication::exec();
}
