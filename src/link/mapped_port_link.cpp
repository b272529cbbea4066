// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/mapped_port_link.h"

#include "link/tcp_transport.h"
#include "link/transports.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace {
// How often the wait for a connection looks at what the socket did: well below a connection's
// own time on a network, and little work for the few seconds it may last.
constexpr unsigned long kOpeningSliceMs = 5;
} // namespace

MappedPortLink::MappedPortLink(QObject* parent, TransportMaker makeTransport)
    : SerialLink(parent),
      makeTransport_(makeTransport ? std::move(makeTransport) : TransportMaker(::makeTransport)),
      connectTimeout_(kDefaultConnectTimeout) {
    setObjectName("MSComm1");
    connect(&serial_, &SerialLink::onComm, this, [this] {
        if (!transport_)
            raise(serial_.commEvent());
    });
    connect(&serial_, &SerialLink::bytesWaiting, this, [this](const QByteArray& waiting) {
        if (!transport_)
            emit bytesWaiting(waiting);
    });
}

MappedPortLink::~MappedPortLink() {
    if (transport_)
        disconnect(transport_.get(), nullptr, this, nullptr);
}

void MappedPortLink::setConnectTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0)
        connectTimeout_ = timeout;
}

bool MappedPortLink::setCommPort(qint16 port) {
    return !portOpen() && serial_.setCommPort(port);
}

bool MappedPortLink::setSettings(const QString& settings) {
    // Parsed and kept by the serial port, closed while a device server is in use; the rate is
    // the device server's serial side's, which the window's line times follow.
    if (!serial_.setSettings(settings))
        return false;
    if (transport_)
        transport_->setBaudRate(serial_.baudRate());
    return true;
}

Framing MappedPortLink::framing() const {
    return transport_ ? transport_->framing() : serial_.framing();
}

std::chrono::milliseconds MappedPortLink::networkMargin() const {
    return transport_ ? transport_->networkMargin() : serial_.networkMargin();
}

bool MappedPortLink::portOpen() const {
    return transport_ ? transport_->isOpen() : serial_.portOpen();
}

bool MappedPortLink::setPortOpen(bool open) {
    if (open == portOpen())
        return true;
    if (!open) {
        if (transport_)
            transport_->close();
        else
            serial_.setPortOpen(false);
        return true;
    }
    // Where the number leads is looked up at each open: a mapping may have changed since.
    if (transport_) {
        // Later: the port may be chosen again from a handler of the lost connection's signal.
        disconnect(transport_.get(), nullptr, this, nullptr);
        transport_.release()->deleteLater();
    }
    const Outcome<PortTarget> target = parsePortTarget(portDevice(commPort()));
    if (!target) {
        errorText_ = target.why();
        qCWarning(lcLink, "COM%d cannot be opened: %s", int(commPort()), qPrintable(errorText_));
        return false;
    }
    if (target->onNetwork())
        return openDeviceServer(*target);
    const bool opened = serial_.setPortOpen(true);
    errorText_ = serial_.errorText();
    return opened;
}

bool MappedPortLink::openDeviceServer(const PortTarget& target) {
    transport_ = makeTransport_(target, commPort(), connectTimeout_);
    if (!transport_) {
        errorText_ = target.text();
        return false;
    }
    Transport& transport = *transport_;
    transport.setBaudRate(serial_.baudRate());
    connect(&transport, &Transport::received, this, &MappedPortLink::onReceived);
    connect(&transport, &Transport::lost, this, [this] {
        errorText_ = transport_->why();
        raise(kEventLinkLost);
    });
    connect(&transport, &Transport::failing, this, [this] {
        if (!transport_->isOpen())
            return;
        errorText_ = transport_->why();
        raise(kEventPortFailing);
    });
    transport.open();
    waitWhileOpening();
    if (!transport.isOpen()) {
        errorText_ = transport.why();
        if (transport.state() != Transport::State::Closed) {
            transport.close();
            errorText_ = QStringLiteral("%1: no connection within %2 ms")
                             .arg(transport.where())
                             .arg(connectTimeout_.count());
        }
        qCWarning(lcLink, "COM%d (%s) cannot be opened: %s", int(commPort()), qPrintable(transport.where()),
                  qPrintable(errorText_));
        return false;
    }
    errorText_.clear();
    qCDebug(lcLink, "COM%d (%s) open, its serial side at %d baud", int(commPort()),
            qPrintable(transport.where()), int(baudRate()));
    // Whatever a server had waiting before we came belongs to nobody.
    transport.discard();
    return true;
}

void MappedPortLink::waitWhileOpening() {
    // Timers are left for after the open: the transport's own connect timer among them, so the
    // bound is kept here. Unix's event dispatchers honour the flag; where one does not, a timer
    // handler may run meanwhile and find the port closed, as it would be.
    const QDeadlineTimer deadline(connectTimeout_);
    constexpr QEventLoop::ProcessEventsFlags kSocketsOnly =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers;
    while (transport_ && transport_->state() == Transport::State::Opening && !deadline.hasExpired()) {
        QCoreApplication::processEvents(kSocketsOnly);
        if (transport_->state() == Transport::State::Opening)
            QThread::msleep(kOpeningSliceMs);
    }
}

void MappedPortLink::setInBufferCount(int count) {
    if (!transport_) {
        serial_.setInBufferCount(count);
        return;
    }
    if (count == 0 && transport_->isOpen())
        transport_->discard();
}

void MappedPortLink::setOutBufferCount(int count) {
    // A connection hands each frame to the system at once: nothing waits here to be dropped.
    if (!transport_)
        serial_.setOutBufferCount(count);
}

void MappedPortLink::setRThreshold(int threshold) {
    serial_.setRThreshold(threshold); // kept there for either; arms a serial port
    if (!transport_ || !transport_->isOpen())
        return;
    // Bytes may already be waiting: an armed threshold they reach raises the event now.
    const int armed = serial_.rThreshold();
    if (armed > 0 && transport_->peek().size() >= armed)
        QMetaObject::invokeMethod(this, &MappedPortLink::onReceived, Qt::QueuedConnection);
}

bool MappedPortLink::output(const QByteArray& bytes) {
    if (!transport_)
        return serial_.output(bytes);
    return transport_->isOpen() && transport_->write(bytes);
}

QByteArray MappedPortLink::input() {
    if (!transport_)
        return serial_.input();
    return transport_->isOpen() ? transport_->readAll() : QByteArray();
}

QByteArray MappedPortLink::inputAll() {
    // A connection's transport holds back nothing its own read does not take.
    return transport_ ? input() : serial_.inputAll();
}

QByteArray MappedPortLink::waitingInput() {
    if (!transport_)
        return serial_.waitingInput();
    return transport_->isOpen() ? transport_->peek() : QByteArray();
}

void MappedPortLink::onReceived() {
    if (!transport_ || !transport_->isOpen())
        return;
    const int armed = serial_.rThreshold();
    const QByteArray waiting = transport_->peek();
    if (armed > 0 && waiting.size() >= armed)
        raise(kEventReceive);
    else if (!waiting.isEmpty())
        emit bytesWaiting(waiting);
}

void MappedPortLink::raise(int event) {
    if (!transport_)
        errorText_ = serial_.errorText();
    commEvent_ = event;
    emit onComm();
}
