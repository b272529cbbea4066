// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/mqtt_connection.h"

#include "cli/monitor/monitor_payloads.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>

namespace {
// How long libmosquitto's loop waits on the socket at most: the network thread sees a stop
// this soon.
constexpr int kLoopWaitMs = 100;
// How long a stop waits for the network thread to end.
constexpr int kEndThreadMs = 2000;

void initLibrary() {
    // The library is initialised once per process by a function-local static, whose initialisation
    // C++ makes thread-safe.
    static const int once = mosquitto_lib_init();
    Q_UNUSED(once);
}
} // namespace

MqttConnection::MqttConnection(const BrokerConfig& broker, const QString& password, const QString& willTopic,
                               QObject* parent)
    : QObject(parent), broker_(broker) {
    initLibrary();
    // The clean session is true. `this` is passed as user data, which the static callbacks cast
    // back. If creation fails, mosq_ stays null: start then reports connectionLost and publish
    // returns nothing.
    mosq_ = mosquitto_new(broker_.clientId.toUtf8().constData(), true, this);
    if (!mosq_)
        return;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Threaded mode is set because run() drives mosquitto_loop on its own thread, while publish is
    // called from the Qt thread.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttConnection::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttConnection::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttConnection::onPublish);
    mosquitto_log_callback_set(mosq_, &MqttConnection::onLog);
    const QByteArray will = willTopic.toUtf8();
    // The will is a retained "offline" at the configured QoS. The broker sends it if the
    // connection drops without a clean disconnect.
    mosquitto_will_set(mosq_, will.constData(), int(kOffline.size()), kOffline.constData(), broker_.qos,
                       true);
    if (!broker_.username.isEmpty())
        mosquitto_username_pw_set(mosq_, broker_.username.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.toUtf8().constData());
    if (broker_.tls()) {
        const QByteArray ca = broker_.caFile.toLocal8Bit();
        const QByteArray cert = broker_.certFile.toLocal8Bit();
        const QByteArray key = broker_.keyFile.toLocal8Bit();
        // The CA file is required for TLS; the client certificate and key are optional and passed
        // as null when empty.
        mosquitto_tls_set(mosq_, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                          key.isEmpty() ? nullptr : key.constData(), nullptr);
        // The broker's certificate is checked, its host name included.
        mosquitto_tls_insecure_set(mosq_, false);
    }
}

MqttConnection::~MqttConnection() {
    endThread(kEndThreadMs);
    // An abandoned client is not destroyed, because its detached thread may still be using it.
    if (mosq_ && !abandoned_)
        mosquitto_destroy(mosq_);
}

// stopping_ ends run()'s loops within about kLoopWaitMs, and the notify cuts short a retry wait.
// If the thread has not finished within `ms` (for example during a slow connect), it is detached
// and marked abandoned instead of joined.
void MqttConnection::endThread(int ms) {
    stopping_ = true;
    wake_.notify_all();
    if (!thread_.joinable())
        return;
    QElapsedTimer waited;
    waited.start();
    while (!finished_ && waited.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (finished_) {
        thread_.join();
        return;
    }
    thread_.detach();
    abandoned_ = true;
}

void MqttConnection::start() {
    if (!mosq_) {
        emit connectionLost(QStringLiteral("libmosquitto could not make a client"));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

std::optional<int> MqttConnection::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!mosq_)
        return std::nullopt;
    int mid = 0;
    const QByteArray name = topic.toUtf8();
    // On success, unacknowledged_ counts the message until onPublish fires. The message id is
    // returned so the caller can match the published signal.
    const int rc = mosquitto_publish(mosq_, &mid, name.constData(), int(payload.size()), payload.constData(),
                                     broker_.qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    ++unacknowledged_;
    return mid;
}

void MqttConnection::disconnectCleanly(int ms) {
    if (!mosq_ || !thread_.joinable())
        return;
    QElapsedTimer waited;
    waited.start();
    // First waits while connected for outstanding messages to be acknowledged. The disconnect then
    // has until ms + 1000 in total: with ms = 3000, up to 3 s for acknowledgements and 4 s from
    // the start for onDisconnect.
    while (up_ && unacknowledged_ > 0 && waited.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (up_) {
        mosquitto_disconnect(mosq_);
        while (up_ && waited.elapsed() < ms + 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    endThread(kEndThreadMs);
}

void MqttConnection::run() {
    const QByteArray host = broker_.host.toUtf8();
    // The wait between attempts doubles from 1 s up to reconnectMaxSeconds: with a maximum of 30,
    // it goes 1, 2, 4, 8, 16, 30, 30.
    int backoff = 1;
    bool reported = false; // one message an outage
    bool everConnected = false;
    const auto report = [this, &reported](const QString& why) {
        if (reported)
            return;
        reported = true;
        QMetaObject::invokeMethod(
            this, [this, why] { emit connectionLost(why); }, Qt::QueuedConnection);
    };
    while (!stopping_) {
        refusedNow_ = false;
        // The first attempt uses mosquitto_connect; later ones reconnect with the same settings.
        const int rc = everConnected ? mosquitto_reconnect(mosq_)
                                     : mosquitto_connect(mosq_, host.constData(), broker_.port,
                                                         broker_.keepaliveSeconds);
        QString why;
        if (rc == MOSQ_ERR_SUCCESS) {
            everConnected = true;
            int loop = MOSQ_ERR_SUCCESS;
            while (!stopping_ && loop == MOSQ_ERR_SUCCESS)
                loop = mosquitto_loop(mosq_, kLoopWaitMs, 1);
            if (stopping_)
                break;
            // Backoff and reporting reset only if the connection had really been accepted. A
            // dropped link that never got a successful CONNACK keeps backing off.
            if (up_.exchange(false)) {
                reported = false; // a new outage
                backoff = 1;
            }
            why = loop == MOSQ_ERR_ERRNO || loop == MOSQ_ERR_CONN_LOST || loop == MOSQ_ERR_NO_CONN
                      ? QStringLiteral("the connection was lost")
                      : QString::fromUtf8(mosquitto_strerror(loop));
        } else {
            why = QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        }
        // The last error logged by the library is consumed and appended in parentheses.
        if (const QString detail = lastError(); !detail.isEmpty())
            why += QStringLiteral(" (") + detail + u')';
        // A refusal has said why already.
        if (!refusedNow_)
            report(why);
        // After a refusal it waits the full maximum, since retrying sooner would likely be refused
        // again.
        waitBeforeRetry(refusedNow_ ? broker_.reconnectMaxSeconds : backoff);
        backoff = std::min(backoff * 2, broker_.reconnectMaxSeconds);
    }
    finished_ = true;
}

void MqttConnection::waitBeforeRetry(int seconds) {
    std::unique_lock lock(mutex_);
    // The predicate wakes the wait early when stopping_ is set, so endThread need not wait out a
    // long retry delay.
    wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_.load(); });
}

QString MqttConnection::lastError() {
    std::lock_guard lock(mutex_);
    // The exchange clears the text, so an old error is not attached to a later failure.
    return std::exchange(lastError_, QString());
}

// This runs on the network thread. Signals are posted queued so receivers run in the object's own
// thread. refusedNow_ tells run() that the refusal was already reported.
void MqttConnection::onConnect(mosquitto*, void* self, int rc) {
    auto* connection = static_cast<MqttConnection*>(self);
    if (rc == 0) {
        connection->up_ = true;
        QMetaObject::invokeMethod(
            connection, [connection] { emit connection->connected(); }, Qt::QueuedConnection);
        return;
    }
    connection->refusedNow_ = true;
    const QString why = QString::fromUtf8(mosquitto_connack_string(rc));
    QMetaObject::invokeMethod(
        connection, [connection, why] { emit connection->refused(why); }, Qt::QueuedConnection);
}

void MqttConnection::onDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttConnection*>(self)->up_ = false;
}

void MqttConnection::onPublish(mosquitto*, void* self, int mid) {
    auto* connection = static_cast<MqttConnection*>(self);
    // Paired with the increment in publish; disconnectCleanly waits for this count to reach 0.
    --connection->unacknowledged_;
    QMetaObject::invokeMethod(
        connection, [connection, mid] { emit connection->published(mid); }, Qt::QueuedConnection);
}

void MqttConnection::onLog(mosquitto*, void* self, int level, const char* text) {
    // Only error-level lines are kept, and each replaces the previous one.
    if (!(level & MOSQ_LOG_ERR) || !text)
        return;
    auto* connection = static_cast<MqttConnection*>(self);
    std::lock_guard lock(connection->mutex_);
    connection->lastError_ = QString::fromUtf8(text);
}
