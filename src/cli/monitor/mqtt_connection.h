// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/monitor/monitor_config.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;

// One client of the broker through libmosquitto's C API. A network thread of its own connects,
// runs libmosquitto's loop and reconnects after a backoff that doubles from one second up to
// reconnect_max (a refusal waits the whole of it, so a wrong password is no reconnect storm);
// everything it hears reaches this object's thread as queued signals. Publishing is done from
// this object's thread (libmosquitto is told it is used from several). Why a thread of our own
// rather than libmosquitto's mosquitto_loop_start: its loop gives up for good on some errors (a
// TLS failure among them); this one keeps trying, with the backoff it is given.
class MqttConnection : public QObject {
    Q_OBJECT
public:
    // `password` only when the broker wants one; it goes to libmosquitto and nowhere else.
    MqttConnection(const BrokerConfig& broker, const QString& password, const QString& willTopic,
                   QObject* parent = nullptr);
    ~MqttConnection() override;

    // Starts the network thread; connected() or a reason follows.
    void start();
    // The message id when libmosquitto took the message; nullopt when it cannot now (not
    // connected, for QoS 0). A message of QoS 1 or 2 taken stays with libmosquitto until the
    // broker acknowledges it (published), across reconnects.
    std::optional<int> publish(const QString& topic, const QByteArray& payload, bool retain);
    // Waits up to `ms` for every message taken to be acknowledged, sends DISCONNECT (the broker
    // then keeps the last will to itself) and ends the network thread.
    void disconnectCleanly(int ms);
    // Messages taken and not yet acknowledged by the broker.
    int unacknowledged() const { return unacknowledged_; }

signals:
    void connected();
    // The connection went away or could not be made (`why`, the system's or libmosquitto's words).
    void connectionLost(const QString& why);
    // The broker refused the connection (bad credentials, not authorised): its reason.
    void refused(const QString& why);
    void published(int messageId);

private:
    void run();
    // Ends the network thread: joined once it has seen the stop, else (stuck in a connect to a
    // host that never answers) left to the process's end with its client.
    void endThread(int ms);
    void waitBeforeRetry(int seconds);
    QString lastError();

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    BrokerConfig broker_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false}; // run() has returned
    bool abandoned_ = false;
    std::atomic<bool> refusedNow_{false};
    std::atomic<bool> up_{false};
    std::atomic<int> unacknowledged_{0};
    QString lastError_; // libmosquitto's last error log line, under mutex_
};
