// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/monitor/broker_publisher.h"
#include "cli/monitor/line_poller.h"
#include "cli/monitor/monitor_config.h"
#include "cli/monitor/monitor_payloads.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <set>
#include <vector>

// kr7300d monitor at work: a poller per line, the publisher, the statistics, and the
// configuration read again on SIGHUP.
class MonitorRun : public QObject {
    Q_OBJECT
public:
    MonitorRun(MonitorConfig config, QObject* parent = nullptr);
    ~MonitorRun() override;

    void start();
    // Reads the file again; a bad one is reported and the running configuration kept.
    void reload();
    // Every module and the daemon offline, a clean disconnect.
    void stop();

private:
    void startLines();
    void stopLines();
    void polled(const LineConfig& line, const ModulePoll& poll);
    void publishStatistics();

    MonitorConfig config_;
    std::unique_ptr<BrokerPublisher> publisher_;
    std::vector<std::unique_ptr<LinePoller>> pollers_;
    MonitorCounts counts_;
    std::set<QString> discovered_; // discovery topics published
    QTimer statistics_;
};

// `kr7300d monitor`: runs until SIGTERM or SIGINT (exit 0); with `checkOnly`, prints what the
// configuration polls and exits. A bad configuration exits 2 before anything is opened.
int runMonitor(const QString& configFile, bool checkOnly, const QString& programDirectory);
