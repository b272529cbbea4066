// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_transport.h"

#include "link/port_names.h"
#include "link/serial_link.h"

#include <algorithm>

// The link is held by reference, so a link owned elsewhere must outlive this transport; onComm
// below turns its events into this transport's signals.
SerialTransport::SerialTransport(SerialLink& link, QObject* parent) : Transport(parent), link_(link) {
    connect(&link_, &SerialLink::onComm, this, &SerialTransport::onComm);
}

SerialTransport::SerialTransport(std::unique_ptr<SerialLink> link, QObject* parent)
    : SerialTransport(*link, parent) {
    // The delegated constructor has already bound link_ to the object the pointer holds; moving
    // the pointer leaves that object where it is, so the reference stays good.
    owned_ = std::move(link);
}

SerialTransport::~SerialTransport() {
    // The link's signals are cut before owned_ is destroyed, so a link that emits while dying, or
    // one that outlives this transport, calls nothing here.
    disconnect(&link_, nullptr, this, nullptr);
}

void SerialTransport::open() {
    if (link_.portOpen())
        return;
    // The link reports failure only by returning false and keeps its reason in errorText, which
    // why() passes on.
    if (!link_.setPortOpen(true)) {
        emit openFailed();
        return;
    }
    emit opened();
}

void SerialTransport::close() {
    link_.setPortOpen(false);
}

Transport::State SerialTransport::state() const {
    return link_.portOpen() ? State::Open : State::Closed;
}

bool SerialTransport::write(const QByteArray& frame) {
    // A receive event at every byte; whoever opened the link may have armed another.
    if (link_.rThreshold() != 1)
        link_.setRThreshold(1);
    return link_.output(frame);
}

QByteArray SerialTransport::readAll() {
    // inputAll also takes what the link's driver holds short of the threshold, so a reply gathered
    // under expect() comes whole.
    return link_.inputAll();
}

QByteArray SerialTransport::peek() {
    return link_.waitingInput();
}

void SerialTransport::discard() {
    // A count of 0 asks the link to drop every byte waiting for input.
    link_.setInBufferCount(0);
}

void SerialTransport::expect(int bytes) {
    // The link raises its receive event once that many wait; its driver gathers them meanwhile.
    const int threshold = std::max(bytes, 1);
    // The threshold is set only on a change; expect(0) or less arms one byte, the same as write
    // does.
    if (link_.rThreshold() != threshold)
        link_.setRThreshold(threshold);
}

void SerialTransport::setBaudRate(qint32 rate) {
    // A rate the link refuses leaves its settings unchanged, so baudRate() still gives the old
    // rate.
    link_.setSettings(settingsText(rate));
}

qint32 SerialTransport::baudRate() const {
    return link_.baudRate();
}

Framing SerialTransport::framing() const {
    return link_.framing();
}

std::chrono::milliseconds SerialTransport::networkMargin() const {
    return link_.networkMargin();
}

QString SerialTransport::why() const {
    return link_.errorText();
}

QString SerialTransport::where() const {
    return portDevice(link_.commPort());
}

void SerialTransport::onComm() {
    switch (link_.commEvent()) {
    case SerialLink::kEventReceive:
        emit received();
        break;
    case SerialLink::kEventLinkLost:
        emit lost();
        break;
    case SerialLink::kEventPortFailing:
        emit failing();
        break;
    default:
        // Any other CommEvent value raises no signal.
        break;
    }
}
