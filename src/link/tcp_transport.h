// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/connect_timeout.h"
#include "link/port_names.h"
#include "link/transport.h"
#include "module/mbap_framing.h"

#include <QElapsedTimer>
#include <QTimer>
#include <optional>

class QTcpSocket;

// Added to the line time of a request and its reply over a network: the device server's own
// packing of serial bytes into segments (tens of milliseconds on many), its turnaround, and the
// network's way there and back.
inline constexpr std::chrono::milliseconds kNetworkMargin{100};

// A device server on the network: one TCP connection, to the host and port the user named, and
// nothing else (nothing listens). RTU over TCP passes the frames as they are (Framing::Stream);
// Modbus TCP puts each request in an MBAP frame with the next transaction id, and hands over a
// reply only when it carries the id of the request in flight (Framing::Message): any other is
// counted and dropped, a late reply to an earlier request among them.
//
// A connection that drops, or that the server closes, is lost once: closed, lost() raised, and
// the next request finds it closed. A server that closes a connection at once is taken to be
// full (many take only a few connections), and why() says so.
class TcpTransport : public Transport {
    Q_OBJECT
public:
    explicit TcpTransport(PortTarget target, QObject* parent = nullptr);
    ~TcpTransport() override;

    void setConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    std::chrono::milliseconds connectTimeout() const { return connectTimeout_; }

    void open() override;
    void close() override;
    State state() const override { return state_; }
    bool write(const QByteArray& frame) override;
    QByteArray readAll() override;
    QByteArray peek() override;
    void discard() override;
    void setBaudRate(qint32 rate) override { baudRate_ = rate > 0 ? rate : baudRate_; }
    qint32 baudRate() const override { return baudRate_; }
    Framing framing() const override;
    std::chrono::milliseconds networkMargin() const override { return kNetworkMargin; }
    QString why() const override { return why_; }
    QString where() const override { return target_.text(); }

    // Modbus TCP: replies dropped for another transaction id than the request in flight's, and
    // times the stream was out of step.
    int otherTransactions() const { return otherTransactions_; }
    int brokenHeaders() const { return reader_.brokenHeaders(); }

private:
    static constexpr qint64 kReadBufferBytes = 16 * 1024;
    // A server that closes a connection this soon after taking it, before saying anything,
    // takes no more connections.
    static constexpr std::chrono::milliseconds kClosedAtOnce{500};

    void onConnected();
    void onSocketError();
    void onReadyRead();
    void failOpen(const QString& reason);
    void drop(const QString& reason);

    PortTarget target_;
    QTcpSocket* socket_ = nullptr; // a child
    QTimer connectTimer_;
    State state_ = State::Closed;
    QString why_;
    std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;
    qint32 baudRate_ = 9600;
    QElapsedTimer connectedAt_;
    bool heardFromServer_ = false;
    // Modbus TCP
    MbapReader reader_;
    quint16 lastTransaction_ = 0;
    std::optional<quint16> awaited_; // the request in flight's id, until its reply came
    QByteArray awaitedRequest_;      // and its RTU frame, which tells what the reply's address is
    QByteArray replies_;             // the reply taken, as an RTU frame, not yet read
    int otherTransactions_ = 0;
};
