// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "figures.h"
#include "link/serial_link.h"

#include <functional>

// A serial link that forwards everything to the real one and reports two moments: a request
// handed to the port, and the end of the window's handling of each OnComm event.
class InstrumentedLink : public SerialLink {
    Q_OBJECT
public:
    explicit InstrumentedLink(SerialLink& inner);

    // Called with the time taken just before the frame goes to the port.
    std::function<void(bench::Clock::time_point)> requestWritten;
    // Called once every handler connected to onComm has returned: when the port raised the event,
    // when the window had handled it, the event, and the number of bytes the window read during
    // the event (-1 when it read none).
    std::function<void(bench::Clock::time_point raised, bench::Clock::time_point handled, int event,
                       int bytesRead)>
        eventHandled;

    bool setCommPort(qint16 port) override { return inner_.setCommPort(port); }
    qint16 commPort() const override { return inner_.commPort(); }
    bool setSettings(const QString& settings) override { return inner_.setSettings(settings); }
    qint32 baudRate() const override { return inner_.baudRate(); }
    bool setPortOpen(bool open) override { return inner_.setPortOpen(open); }
    bool portOpen() const override { return inner_.portOpen(); }
    void setInBufferCount(int count) override { inner_.setInBufferCount(count); }
    void setOutBufferCount(int count) override { inner_.setOutBufferCount(count); }
    void setRThreshold(int threshold) override { inner_.setRThreshold(threshold); }
    int rThreshold() const override { return inner_.rThreshold(); }
    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    QByteArray waitingInput() override { return inner_.waitingInput(); }
    int commEvent() const override { return inner_.commEvent(); }
    QString errorText() const override { return inner_.errorText(); }

private:
    void relayEvent();

    SerialLink& inner_;
    int bytesRead_ = -1;
};
