// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/monitor/line_poller.h"

#include <QByteArray>
#include <QString>
#include <map>

// The topics and payloads monitor publishes, in one place. State payloads are flat JSON objects
// that Telegraf's JSON parser and prometheus-mqtt-exporter take as they stand:
//   {"time":"2026-12-17T10:15:02.481+01:00","status":"ok","T1":21.50,"T2":null,...}
// a failed poll carries its status (and its detail) and no temperature.

QString stateTopic(const QString& prefix, const QString& line, int address);
QString availabilityTopic(const QString& prefix, const QString& line, int address);
QString statusTopic(const QString& prefix);
QString statisticsTopic(const QString& prefix);

inline const QByteArray kOnline = QByteArrayLiteral("online");
inline const QByteArray kOffline = QByteArrayLiteral("offline");

// `first` is the sensor of the first word.
QByteArray statePayload(const ModulePoll& poll, int first);

// Counts for the statistics, per module.
struct ModuleCounts {
    qint64 polls = 0;
    std::map<QString, qint64> faults; // by status token
    bool online = false;
};
struct LineCounts {
    QString port;
    bool open = false;
    std::map<int, ModuleCounts> modules;
};
struct MonitorCounts {
    QDateTime started;
    std::map<QString, LineCounts> lines;
    qint64 queued = 0;      // messages waiting for the broker now
    qint64 queuedBytes = 0; // their memory
    qint64 dropped = 0;     // the oldest dropped past the queue's bound, since the start
    qint64 reconnects = 0;  // connections to the broker after the first
    qint64 published = 0;   // state messages the broker acknowledged
};
QByteArray statisticsPayload(const MonitorCounts& counts);

// Home Assistant's discovery of one sensor of a module: its config topic and payload.
struct Discovery {
    QString topic;
    QByteArray payload;
};
Discovery sensorDiscovery(const QString& discoveryPrefix, const QString& prefix, const QString& clientId,
                          const QString& line, int address, int sensor);
