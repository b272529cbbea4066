// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/port_names.h"
#include "link/qserial_port_link.h"
#include "link/serial_link.h"
#include "link/transport.h"

#include <chrono>
#include <functional>
#include <memory>

// The window's serial link on whatever its port number leads to when the port opens: a serial
// port of this machine, or a device server the number is mapped to (COM5=tcp://10.0.0.7:4001).
// On a device server the serial-control properties sit on the connection's transport and behave
// as on a port: a receive event once RThreshold bytes wait, Input takes them, InBufferCount 0
// drops them, a dropped connection is one kEventLinkLost with the port closed, a server failing
// a while is kEventPortFailing. Over Modbus TCP the transport hands over each reply as the RTU
// frame the module would have put on a line, its CRC computed; the window sees RTU either way.
//
// Opening a connection takes time the window's PortOpen does not have: the open waits for it,
// at most the connect timeout, handling only socket and posted events meanwhile. No timer fires
// and no input is taken while it waits, so no handler of the window runs in the middle of the
// port selection that opens (a poll tick would otherwise find the port half chosen).
class MappedPortLink : public SerialLink {
    Q_OBJECT
public:
    using TransportMaker = std::function<std::unique_ptr<Transport>(
        const PortTarget& target, int portNumber, std::chrono::milliseconds connectTimeout)>;

    // `makeTransport` makes the connection to a device server (the real one unless given).
    explicit MappedPortLink(QObject* parent = nullptr, TransportMaker makeTransport = {});
    ~MappedPortLink() override;

    void setConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds connectTimeout() const { return connectTimeout_; }

    bool setCommPort(qint16 port) override;
    qint16 commPort() const override { return serial_.commPort(); }
    bool setSettings(const QString& settings) override;
    qint32 baudRate() const override { return serial_.baudRate(); }
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    void setInBufferCount(int count) override;
    void setOutBufferCount(int count) override;
    void setRThreshold(int threshold) override;
    int rThreshold() const override { return serial_.rThreshold(); }
    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    QByteArray inputAll() override;
    QByteArray waitingInput() override;
    int commEvent() const override { return commEvent_; }
    QString errorText() const override { return errorText_; }
    Framing framing() const override;
    std::chrono::milliseconds networkMargin() const override;

    // The device server the open port (or the one last lost) is on; null on a serial port.
    const Transport* transport() const { return transport_.get(); }

private:
    bool openDeviceServer(const PortTarget& target);
    void waitWhileOpening();
    void onReceived();
    void raise(int event);

    QSerialPortLink serial_; // the port itself on a device; on a device server, the settings
    TransportMaker makeTransport_;
    std::unique_ptr<Transport> transport_;
    std::chrono::milliseconds connectTimeout_;
    int commEvent_ = 0;
    QString errorText_;
};
