// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/transport.h"

#include <memory>

class SerialLink;

// A serial port as a transport: the serial link below it (the real port, or a test's) with its
// receive event at every byte. Opening completes before open() returns.
class SerialTransport : public Transport {
    Q_OBJECT
public:
    // On a link its owner keeps.
    explicit SerialTransport(SerialLink& link, QObject* parent = nullptr);
    // On a link of its own.
    explicit SerialTransport(std::unique_ptr<SerialLink> link, QObject* parent = nullptr);
    ~SerialTransport() override;

    void open() override;
    void close() override;
    State state() const override;
    bool write(const QByteArray& frame) override;
    QByteArray readAll() override;
    QByteArray peek() override;
    void discard() override;
    void expect(int bytes) override;
    void setBaudRate(qint32 rate) override;
    qint32 baudRate() const override;
    // As the link reports: a port mapped to a device server frames as its connection does.
    Framing framing() const override;
    std::chrono::milliseconds networkMargin() const override;
    QString why() const override;
    QString where() const override;

    SerialLink& link() { return link_; }

private:
    void onComm();

    std::unique_ptr<SerialLink> owned_;
    SerialLink& link_;
};
