// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/monitor/message_queue.h"
#include "cli/monitor/monitor_config.h"
#include "cli/monitor/mqtt_connection.h"

#include <QObject>
#include <map>
#include <memory>
#include <set>

// What the daemon publishes, whether the broker is there or not. State messages go through a
// bounded queue, in order, each once: a few at a time are handed to the connection, and the
// next only once the broker has acknowledged them, so that a broker that goes away holds up
// the queue instead of losing it. Retained values (the daemon's status, each module's
// availability, discovery, statistics) keep only their latest value and are published again
// on every connect, before the queue.
class BrokerPublisher : public QObject {
    Q_OBJECT
public:
    BrokerPublisher(const BrokerConfig& broker, const QString& password, QObject* parent = nullptr);
    ~BrokerPublisher() override;

    void start();
    void publishState(const QString& topic, QByteArray payload);
    void setRetained(const QString& topic, const QByteArray& payload);
    // Publishes what is queued, waits up to `ms` for the broker to take it and the retained
    // values set last (offline), and disconnects cleanly. Gives the messages left unpublished.
    qsizetype stop(int ms);

    // A new publisher takes over the queue of the one it replaces (a changed [broker]).
    void takeQueue(BrokerPublisher& other);

    bool connected() const { return connected_; }
    qsizetype queued() const { return queue_.size() + qsizetype(inFlight_.size()); }
    qint64 queuedBytes() const { return queue_.bytes(); }
    qint64 dropped() const { return queue_.dropped() + lost_; }
    qint64 reconnects() const { return reconnects_; }
    qint64 published() const { return published_; }

signals:
    void brokerConnected();

private:
    void flush();
    void onConnected();

    BrokerConfig broker_;
    std::unique_ptr<MqttConnection> connection_;
    MessageQueue queue_;
    std::set<int> inFlight_;                 // state messages handed over and not yet acknowledged
    std::map<QString, QByteArray> retained_; // topic -> latest value
    bool connected_ = false;
    bool everConnected_ = false;
    QString lastRefusal_; // said once until a connect succeeds
    qint64 reconnects_ = 0;
    qint64 published_ = 0;
    qint64 lost_ = 0; // QoS 0 messages on the wire when the connection went
};
