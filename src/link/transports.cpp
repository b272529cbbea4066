// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/transports.h"

#include "link/qserial_port_link.h"
#include "link/serial_transport.h"
#include "link/tcp_transport.h"

// A network target gets a TCP transport with the caller's connect timeout, and portNumber goes
// unused; any other target gets a serial transport owning a QSerialPortLink set to that port
// number.
std::unique_ptr<Transport> makeTransport(const PortTarget& target, int portNumber,
                                         std::chrono::milliseconds connectTimeout) {
    if (target.onNetwork()) {
        auto connection = std::make_unique<TcpTransport>(target);
        connection->setConnectTimeout(connectTimeout);
        return connection;
    }
    auto link = std::make_unique<QSerialPortLink>();
    link->setCommPort(qint16(portNumber));
    return std::make_unique<SerialTransport>(std::move(link));
}
