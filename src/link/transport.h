// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>

// How the bytes of a reply are told apart on a transport.
enum class Framing {
    Silence, // a serial line: a reply ends at a silence as well as at its length
    Stream,  // raw RTU in a TCP stream: no silence means anything; length and CRC alone
    Message, // each reply handed over whole, as a gateway's framing delivers it
};

// Where the module's bytes go and come from, below the client and below the window's
// serial-control adapter: a serial port, a TCP connection carrying raw RTU, or one carrying
// Modbus TCP. Frames written and read are RTU frames (address, function, data, CRC) whatever
// the wire carries. Everything runs on the owner's thread and nothing blocks.
class Transport : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Open };

    using QObject::QObject;

    // Starts opening (a serial port opens at once; a connection takes until connected() or
    // openFailed(), within connectTimeout()). Opening an open transport changes nothing.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual State state() const = 0;
    bool isOpen() const { return state() == State::Open; }

    // One whole request frame; false, with why(), when it cannot go out.
    virtual bool write(const QByteArray& frame) = 0;
    // Takes every byte received and not yet read, those the driver still holds back included.
    virtual QByteArray readAll() = 0;
    // The bytes received and not yet read, left waiting.
    virtual QByteArray peek() = 0;
    // Drops every byte received and not yet read: before a request, whatever waits is stale.
    virtual void discard() = 0;
    // While a reply of known length comes in: received() need not come before this many bytes
    // wait unread (1: at every arrival). A serial port's driver gathers them meanwhile and wakes
    // the process once instead of at every byte; readAll() still takes what it holds. Whoever
    // frames by silence must look at the line itself when a silence falls due. Elsewhere, and
    // where the driver cannot gather, received() comes at every arrival as before.
    virtual void expect(int bytes) { Q_UNUSED(bytes) }

    // The serial side's rate: a serial port's own, a device server's as set on it.
    virtual void setBaudRate(qint32 rate) = 0;
    virtual qint32 baudRate() const = 0;
    virtual Framing framing() const = 0;
    // The time a request and its reply may take beyond their line time: none for a local port.
    virtual std::chrono::milliseconds networkMargin() const { return std::chrono::milliseconds(0); }

    // Why the last open failed or the transport was lost, in the system's words, naming where
    // it leads; empty after a successful open.
    virtual QString why() const = 0;
    // Where it leads, as the user wrote it: "/dev/ttyUSB0", "tcp://10.0.0.7:4001".
    virtual QString where() const = 0;

signals:
    void opened();
    void openFailed();
    // Bytes came (for Framing::Message, one whole reply).
    void received();
    // The device went away or the connection dropped: the transport is closed now, once.
    void lost();
    // Still open, but reading or writing has kept failing a while; why() says why.
    void failing();
};
