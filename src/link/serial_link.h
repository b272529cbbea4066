// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/transport.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <chrono>

// The serial-control properties and the OnComm event the handlers rely on. Everything runs on
// the window's thread. A setter that cannot take effect returns false and changes nothing, so
// that a handler running "errors ignored" simply goes on with its next step.
class SerialLink : public QObject {
    Q_OBJECT
public:
    // CommEvent values.
    static constexpr int kEventReceive = 2;
    static constexpr int kEventLinkLost = 1000; // the device went away; the port has been closed
    // Reading or writing has kept failing for a while though the device is still there; the
    // port stays open and errorText() says why. Raised again only after as long again.
    static constexpr int kEventPortFailing = 1001;

    using QObject::QObject;

    virtual bool setCommPort(qint16 port) = 0; // only while closed
    virtual qint16 commPort() const = 0;
    virtual bool setSettings(const QString& settings) = 0; // "19200,N,8,1"
    virtual qint32 baudRate() const = 0;                   // of the settings in effect
    virtual bool setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    virtual void setInBufferCount(int count) = 0;  // 0 discards what is waiting
    virtual void setOutBufferCount(int count) = 0; // 0 discards what is not yet sent
    virtual void setRThreshold(int threshold) = 0; // receive event at this many bytes; 0: none
    virtual int rThreshold() const = 0;
    virtual bool output(const QByteArray& bytes) = 0; // only while open
    virtual QByteArray input() = 0;
    // The bytes received and not yet read, left waiting: a look that takes nothing and raises
    // no event. For whoever watches the exchange from beside the window.
    virtual QByteArray waitingInput() = 0;
    virtual int commEvent() const = 0;
    // Input after a look: every byte received, those the driver still holds short of the
    // threshold included.
    virtual QByteArray inputAll() {
        waitingInput();
        return input();
    }

    // How the bytes of a reply are told apart where the open port leads, and the time a request
    // and its reply may take there beyond their line time: a serial port's unless it leads
    // elsewhere. For a client on the link, which frames as the wire does.
    virtual Framing framing() const { return Framing::Silence; }
    virtual std::chrono::milliseconds networkMargin() const { return std::chrono::milliseconds(0); }

    // Why the last open failed, or why an open port was lost, in the system's words; empty
    // after a successful open.
    virtual QString errorText() const = 0;

signals:
    void onComm();
    // Bytes came and wait short of the receive threshold (or with none armed), so no receive
    // event is raised for them; `waiting` is every byte waiting, left there. For whoever watches
    // the exchange from beside the window, so that a reply shorter than the threshold (an
    // exception) is seen when it comes; never emitted from inside waitingInput().
    void bytesWaiting(const QByteArray& waiting);
};

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// The serial settings text for a rate: "19200,N,8,1".
QString settingsText(qint32 rate);

// Both buffers emptied and a receive event per byte: the state start-up leaves the control in,
// and the serial-number write returns to. Input is always binary and a read takes everything.
void resetSerialControl(SerialLink& link);
