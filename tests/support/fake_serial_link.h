// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/serial_link.h"

#include <QList>
#include <QStringList>

// A serial link for tests: records every property written, in order, and every frame output;
// delivers bytes and events when the test says so; can refuse to open.
class FakeSerialLink : public SerialLink {
    Q_OBJECT
public:
    using SerialLink::SerialLink;

    QStringList writes;       // "CommPort=4", "RThreshold=11", "Output=01 03 ...", ...
    QList<QByteArray> frames; // every frame output while open
    QByteArray waiting;       // bytes received and not yet read
    bool refuseOpen = false;  // opening fails, as for a missing or busy port
    bool refuseClose = false; // closing fails, as for a port held open
    QString refusalReason = QStringLiteral("Permission denied"); // the reason a refused open gives
    int looks = 0; // waitingInput() calls: on the real port each may change the driver's settings

    bool setCommPort(qint16 port) override;
    qint16 commPort() const override { return commPort_; }
    bool setSettings(const QString& settings) override;
    QString settings() const { return settings_; }
    qint32 baudRate() const override { return settings_.section(QLatin1Char(','), 0, 0).toInt(); }
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return open_; }
    void setInBufferCount(int count) override;
    void setOutBufferCount(int count) override { writes << QString("OutBufferCount=%1").arg(count); }
    void setRThreshold(int threshold) override;
    int rThreshold() const override { return rThreshold_; }
    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    QByteArray waitingInput() override {
        ++looks;
        return waiting;
    }
    int commEvent() const override { return event_; }
    QString errorText() const override { return errorText_; }

    // Bytes arrive; a receive event is raised when they reach the armed threshold.
    void deliver(const QByteArray& bytes);
    // An event of any kind.
    void raise(int commEvent);
    // The device goes away: the port closes and says why, as the real link does.
    void lose(const QString& reason);
    // Forget what was recorded so far.
    void clearRecord();

private:
    qint16 commPort_ = 1;
    QString settings_ = QStringLiteral("9600,N,8,1");
    bool open_ = false;
    int rThreshold_ = 0;
    int event_ = 0;
    QString errorText_;
};
