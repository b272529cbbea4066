// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/broker_publisher.h"

#include "cli/monitor/monitor_log.h"
#include "cli/monitor/monitor_payloads.h"

namespace {
// State messages handed to the connection and not yet acknowledged: enough to keep a
// loopback broker busy, few enough that a broker gone holds little outside the queue.
constexpr qsizetype kWindow = 32;
} // namespace

// The queue takes the message and byte bounds from the configuration. The connection is given the
// status topic.
BrokerPublisher::BrokerPublisher(const BrokerConfig& broker, const QString& password, QObject* parent)
    : QObject(parent), broker_(broker),
      connection_(std::make_unique<MqttConnection>(broker, password, statusTopic(broker.prefix))),
      queue_(broker.queueMessages, broker.queueBytes) {
    connect(connection_.get(), &MqttConnection::connected, this, &BrokerPublisher::onConnected);
    connect(connection_.get(), &MqttConnection::connectionLost, this, [this](const QString& why) {
        // was decides whether the log speaks of losing the broker or of not reaching it.
        const bool was = connected_;
        connected_ = false;
        // At QoS 0 the messages in flight are counted in lost_, which dropped() reports, and the
        // window is emptied. At other QoS levels the in-flight set is kept.
        if (broker_.qos == 0) {
            lost_ += qint64(inFlight_.size());
            inFlight_.clear();
        }
        monitorLog(
            LogPriority::Warning,
            QStringLiteral("%1 broker %2:%3: %4; polling goes on, messages are kept "
                           "(up to %5) and published once it is back")
                .arg(was ? QStringLiteral("lost the") : QStringLiteral("cannot reach the"), broker_.host)
                .arg(broker_.port)
                .arg(why)
                .arg(broker_.queueMessages));
    });
    connect(connection_.get(), &MqttConnection::refused, this, [this](const QString& why) {
        connected_ = false;
        // Each refusal reason is logged once. onConnected clears it, so a retry loop with the same
        // reason logs only one line.
        if (why == lastRefusal_)
            return;
        lastRefusal_ = why;
        monitorLog(
            LogPriority::Error,
            QStringLiteral("broker %1:%2 refused the connection: %3; check username, password_file and the "
                           "broker's access rules; trying again every %4 s")
                .arg(broker_.host)
                .arg(broker_.port)
                .arg(why)
                .arg(broker_.reconnectMaxSeconds));
    });
    connect(connection_.get(), &MqttConnection::published, this, [this](int mid) {
        // Retained publishes are not tracked, so their ids are not in inFlight_. Each acknowledged
        // state message frees a window slot, and flush fills it.
        if (inFlight_.erase(mid) == 0)
            return; // a retained value
        ++published_;
        flush();
    });
}

BrokerPublisher::~BrokerPublisher() = default;

void BrokerPublisher::start() {
    connection_->start();
}

void BrokerPublisher::publishState(const QString& topic, QByteArray payload) {
    // The message is sent at once if connected and the window has room; otherwise it waits in the
    // queue.
    queue_.push(MessageQueue::Message{topic, std::move(payload)});
    flush();
}

void BrokerPublisher::setRetained(const QString& topic, const QByteArray& payload) {
    // operator[] makes an entry for a new topic. An unchanged value is not sent again, and a value
    // set while disconnected is only stored until onConnected sends it.
    auto& value = retained_[topic];
    if (value == payload)
        return;
    value = payload;
    if (connected_)
        connection_->publish(topic, payload, true);
}

qsizetype BrokerPublisher::stop(int ms) {
    // What is left goes out now, all of it: the wait below is for the broker to take it.
    while (connected_ && !queue_.empty()) {
        const MessageQueue::Message& message = queue_.front();
        if (!connection_->publish(message.topic, message.payload, false))
            break;
        queue_.pop();
    }
    connection_->disconnectCleanly(ms);
    connected_ = false;
    return queue_.size() + connection_->unacknowledged();
}

void BrokerPublisher::takeQueue(BrokerPublisher& other) {
    while (!other.queue_.empty()) {
        // The other publisher's messages are appended in order after this one's own. This
        // configuration's bounds are then applied again to the merged queue.
        queue_.push(other.queue_.front());
        other.queue_.pop();
    }
    queue_.setBounds(broker_.queueMessages, broker_.queueBytes);
}

void BrokerPublisher::onConnected() {
    // The first connect is not counted as a reconnect.
    if (everConnected_)
        ++reconnects_;
    everConnected_ = true;
    connected_ = true;
    lastRefusal_.clear();
    monitorLog(LogPriority::Notice,
               QStringLiteral("connected to the broker %1:%2%3")
                   .arg(broker_.host)
                   .arg(broker_.port)
                   .arg(queue_.empty()
                            ? QString()
                            : QStringLiteral("; publishing %1 messages kept meanwhile").arg(queue_.size())));
    // The daemon's status first, so that availability read after it is believed.
    const QString status = statusTopic(broker_.prefix);
    // The status topic is sent first, then the other retained values in map order.
    if (const auto it = retained_.find(status); it != retained_.end())
        connection_->publish(status, it->second, true);
    for (const auto& [topic, payload] : retained_)
        if (topic != status)
            connection_->publish(topic, payload, true);
    emit brokerConnected();
    // The queue is flushed after the retained values, so queued state follows them.
    flush();
}

void BrokerPublisher::flush() {
    // No more than kWindow (32) state messages are ever unacknowledged. With 32 in flight, flush
    // waits for a published signal.
    while (connected_ && !queue_.empty() && qsizetype(inFlight_.size()) < kWindow) {
        const MessageQueue::Message& message = queue_.front();
        const std::optional<int> mid = connection_->publish(message.topic, message.payload, false);
        if (!mid)
            return; // gone: connectionLost follows, and the message waits
        inFlight_.insert(*mid);
        queue_.pop();
    }
}
