// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"

#include <QList>
#include <QString>
#include <optional>

// kr7300d monitor's configuration: the broker and the lines, read from an INI file and checked
// whole before anything is opened or published.

struct BrokerConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883; // 8883 when TLS is on and no port is given
    QString prefix = QStringLiteral("kr7300");
    QString clientId; // kr7300d-<host name> when not given
    int qos = 1;
    int keepaliveSeconds = 30;
    QString username;
    QString passwordFile;
    QString caFile; // TLS on when given
    QString certFile;
    QString keyFile;
    bool discovery = false; // Home Assistant's MQTT discovery
    QString discoveryPrefix = QStringLiteral("homeassistant");
    // Messages kept while the broker is away: an hour of 32 modules polled every second.
    int queueMessages = 120000;
    qint64 queueBytes = qint64(64) * 1024 * 1024;
    int statisticsSeconds = 60;
    int reconnectMaxSeconds = 30;

    bool tls() const { return !caFile.isEmpty(); }
    bool operator==(const BrokerConfig&) const = default;
};

struct LineConfig {
    QString name; // the topic level after the prefix
    QString port; // a device, COMn, tcp://HOST:PORT or mbap://HOST:PORT
    int baud = 9600;
    QList<int> addresses;
    int first = 1; // the first sensor read (its register + 1)
    int count = 24;
    int intervalMs = 1000;
    std::optional<int> timeoutMs; // the client's own for the reply's line time when not given
    int retries = 0;
    int offlineAfter = 3;     // polls without a reply before the module is marked offline
    int backoffMaxMs = 30000; // the longest wait before an offline module is asked again
    bool operator==(const LineConfig&) const = default;
};

struct MonitorConfig {
    QString file;
    BrokerConfig broker;
    QString password; // read from broker.passwordFile; never printed or logged
    QList<LineConfig> lines;
};

// The default configuration of the installed service.
inline const QString kDefaultMonitorConfig = QStringLiteral("/etc/kr7300d/monitor.conf");

// Reads and checks the file. A mistake is "FILE:LINE: KEY: what is wrong" (or "FILE: ..." for
// the file as a whole); a file, password file or private key that every user may read or
// write is refused.
Outcome<MonitorConfig> readMonitorConfig(const QString& path);

// What the configuration polls and where it publishes, for --check: no secret in it.
QString describeMonitorConfig(const MonitorConfig& config);

// One key a section takes, for the help and the manual page.
struct ConfigKeyHelp {
    QString key;
    QString help;
};
const QList<ConfigKeyHelp>& brokerKeyHelp();
const QList<ConfigKeyHelp>& lineKeyHelp();
