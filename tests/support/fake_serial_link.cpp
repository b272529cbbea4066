// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_serial_link.h"

#include "test_bytes.h"

// Each write is logged before any check, so a refused change still appears in `writes`:
// setCommPort(0) records "CommPort=0", returns false and keeps the old port, and so does any
// change while the port is open.
bool FakeSerialLink::setCommPort(qint16 port) {
    writes << QString("CommPort=%1").arg(port);
    if (open_ || port < 1)
        return false;
    commPort_ = port;
    return true;
}

bool FakeSerialLink::setSettings(const QString& settings) {
    writes << "Settings=" + settings;
    settings_ = settings;
    return true;
}

// The refusals are checked before any state changes. A refused open leaves the port closed and
// puts refusalReason in errorText_, and a refused close leaves it open.
bool FakeSerialLink::setPortOpen(bool open) {
    writes << QString("PortOpen=%1").arg(open ? "true" : "false");
    if (open && refuseOpen) {
        errorText_ = refusalReason;
        return false;
    }
    if (!open && refuseClose)
        return false;
    // As a real port: opening an open one changes nothing; a port that opens starts empty.
    if (open && !open_) {
        waiting.clear();
        errorText_.clear();
    }
    open_ = open;
    return true;
}

// Only a count of zero empties the waiting bytes; any other count is just recorded.
void FakeSerialLink::setInBufferCount(int count) {
    writes << QString("InBufferCount=%1").arg(count);
    if (count == 0)
        waiting.clear();
}

void FakeSerialLink::setRThreshold(int threshold) {
    writes << QString("RThreshold=%1").arg(threshold);
    rThreshold_ = threshold;
}

bool FakeSerialLink::output(const QByteArray& bytes) {
    writes << "Output=" + hexText(bytes);
    if (!open_)
        return false;
    frames << bytes;
    return true;
}

// The swap hands over every waiting byte and leaves `waiting` empty, so each byte is read once.
QByteArray FakeSerialLink::input() {
    writes << "Input";
    QByteArray bytes;
    bytes.swap(waiting);
    return bytes;
}

// With the threshold armed at 11, delivering 5 bytes and then 6 first emits bytesWaiting with the
// 5. The second call reaches 11 and raises kEventReceive instead. With the threshold at 0, any
// bytes that wait are emitted.
void FakeSerialLink::deliver(const QByteArray& bytes) {
    waiting += bytes;
    if (rThreshold_ > 0 && waiting.size() >= rThreshold_)
        raise(kEventReceive);
    else if (!waiting.isEmpty())
        emit bytesWaiting(waiting);
}

void FakeSerialLink::raise(int commEvent) {
    event_ = commEvent;
    emit onComm();
}

// The port is closed and the reason stored before the event, so a handler of onComm already finds
// both.
void FakeSerialLink::lose(const QString& reason) {
    open_ = false;
    errorText_ = reason;
    raise(kEventLinkLost);
}

// The waiting bytes, the `looks` count and the port state are kept.
void FakeSerialLink::clearRecord() {
    writes.clear();
    frames.clear();
}
