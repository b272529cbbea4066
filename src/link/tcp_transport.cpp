// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/tcp_transport.h"

#include "link/serial_link.h"

#include <QTcpSocket>

// The socket is a child of this object and goes with it; the destructor disconnects and aborts it
// first, so no signal reaches a transport being destroyed.
TcpTransport::TcpTransport(PortTarget target, QObject* parent)
    : Transport(parent), target_(std::move(target)), socket_(new QTcpSocket(this)) {
    // A babbling server fills this much, then waits in the system's buffers; every request
    // discards what waits.
    socket_->setReadBufferSize(kReadBufferBytes);
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        // The state is checked because a connection or a failure may already have settled the
        // attempt.
        if (state_ == State::Opening)
            failOpen(QStringLiteral("no connection within %1 ms (is the device server on, and the "
                                    "address and port right?)")
                         .arg(connectTimeout_.count()));
    });
    connect(socket_, &QTcpSocket::connected, this, &TcpTransport::onConnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpTransport::onSocketError);
    connect(socket_, &QTcpSocket::readyRead, this, &TcpTransport::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        // Only an open connection counts as lost: a disconnect while opening, or after close() has
        // set Closed, is ignored here.
        if (state_ == State::Open)
            drop(socket_->errorString());
    });
}

TcpTransport::~TcpTransport() {
    disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

Framing TcpTransport::framing() const {
    // A Modbus TCP target carries MBAP frames, which this transport turns into RTU replies one
    // message at a time; any other kind passes the raw byte stream through.
    return target_.kind == PortKind::ModbusTcp ? Framing::Message : Framing::Stream;
}

void TcpTransport::open() {
    if (state_ != State::Closed)
        return;
    state_ = State::Opening;
    why_.clear();
    // Reset on every connection: heardFromServer_ lets drop() tell a connection turned away at
    // once from a later loss, and frames, replies and the awaited id of an earlier connection must
    // not meet this one's transactions.
    heardFromServer_ = false;
    reader_.clear();
    replies_.clear();
    awaited_.reset();
    qCDebug(lcLink, "connecting to %s", qPrintable(where()));
    // The timer bounds the whole attempt; onConnected and failOpen stop it.
    connectTimer_.start(connectTimeout_);
    socket_->connectToHost(target_.host, target_.tcpPort);
}

void TcpTransport::close() {
    connectTimer_.stop();
    state_ = State::Closed;
    // State goes to Closed before abort, so any disconnected or error signal the abort raises
    // finds the transport closed and reports no loss.
    socket_->abort();
}

void TcpTransport::onConnected() {
    if (state_ != State::Opening)
        return;
    connectTimer_.stop();
    // Each request is one small segment: out at once, not held for more.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    state_ = State::Open;
    // drop() reads a close within kClosedAtOnce of this moment, with nothing heard, as the server
    // refusing the connection.
    connectedAt_.start();
    qCDebug(lcLink, "connected to %s", qPrintable(where()));
    emit opened();
}

void TcpTransport::onSocketError() {
    if (state_ == State::Opening) {
        // An error while opening is a failed open, not a loss.
        failOpen(socket_->errorString());
        return;
    }
    if (state_ == State::Open)
        drop(socket_->errorString());
}

void TcpTransport::failOpen(const QString& reason) {
    connectTimer_.stop();
    state_ = State::Closed;
    why_ = reason;
    // Closed is set before abort so that signals the abort raises are ignored by onSocketError and
    // the disconnected handler.
    socket_->abort();
    qCWarning(lcLink, "%s cannot be reached: %s", qPrintable(where()), qPrintable(why_));
    emit openFailed();
}

void TcpTransport::drop(const QString& reason) {
    if (state_ != State::Open)
        return;
    // Example: the server closes 200 ms after connecting without sending a byte; with
    // kClosedAtOnce above 200 ms, the busy-server text replaces the socket's own reason.
    const bool atOnce =
        !heardFromServer_ && connectedAt_.isValid() && connectedAt_.elapsed() < kClosedAtOnce.count();
    why_ = atOnce ? QStringLiteral("the device server closed the connection at once: it takes no more "
                                   "connections (another program holds one?)")
                  : reason;
    state_ = State::Closed;
    socket_->abort();
    qCWarning(lcLink, "%s lost: %s", qPrintable(where()), qPrintable(why_));
    emit lost();
}

bool TcpTransport::write(const QByteArray& frame) {
    if (state_ != State::Open)
        return false;
    QByteArray bytes = frame;
    if (target_.kind == PortKind::ModbusTcp) {
        // The frame is wrapped with the id after lastTransaction_, which advances only once
        // wrapping succeeded, so a rejected frame is not sent and uses no id.
        const auto framed = mbapFromRtu(quint16(lastTransaction_ + 1), frame);
        if (!framed)
            return false;
        bytes = *framed;
        // A new awaited id replaces any earlier one, so a late reply to an older request is
        // dropped in onReadyRead; the RTU request is kept for rtuFromGatewayReply.
        awaited_ = ++lastTransaction_;
        awaitedRequest_ = frame;
    }
    if (socket_->write(bytes) != bytes.size())
        return false;
    // The frame is handed to the system now rather than on the next pass of the event loop.
    socket_->flush();
    return true;
}

void TcpTransport::onReadyRead() {
    if (state_ != State::Open)
        return;
    heardFromServer_ = true;
    if (target_.kind != PortKind::ModbusTcp) {
        emit received();
        return;
    }
    // reader_ gathers the bytes and hands out whole frames only; a part frame stays there for the
    // next notification.
    reader_.append(socket_->readAll());
    bool took = false;
    while (const auto frame = reader_.next()) {
        // Only the reply to the transaction in flight is kept, and awaited_ is then cleared, so a
        // repeat of it is dropped too.
        if (awaited_ && frame->transaction == *awaited_) {
            replies_ += rtuFromGatewayReply(awaitedRequest_, frame->rtu);
            awaited_.reset();
            took = true;
        } else {
            ++otherTransactions_;
            qCDebug(lcLink, "%s: reply to transaction %d, not the one in flight, dropped: %s",
                    qPrintable(where()), int(frame->transaction),
                    frame->rtu.toHex(' ').toUpper().constData());
        }
    }
    // received is emitted once per notification, and only when a reply was taken.
    if (took)
        emit received();
}

QByteArray TcpTransport::readAll() {
    if (target_.kind == PortKind::ModbusTcp)
        return std::exchange(replies_, {});
    return state_ == State::Open ? socket_->readAll() : QByteArray();
}

QByteArray TcpTransport::peek() {
    // The replies are left in place, so a later readAll still gets them.
    if (target_.kind == PortKind::ModbusTcp)
        return replies_;
    return state_ == State::Open ? socket_->peek(socket_->bytesAvailable()) : QByteArray();
}

void TcpTransport::discard() {
    // A frame half read stays: dropping it would put the stream out of step. Its id tells
    // whether it is the reply to come.
    replies_.clear();
    // For a stream target, whatever the socket holds is read and thrown away.
    if (target_.kind != PortKind::ModbusTcp && state_ == State::Open)
        socket_->readAll();
}
