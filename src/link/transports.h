// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/port_names.h"
#include "link/transport.h"

#include <chrono>
#include <memory>

// The transport a port leads to: a serial port for a device (port number `portNumber`, the
// device found through the mappings), a connection for a device server. Not yet open.
std::unique_ptr<Transport> makeTransport(const PortTarget& target, int portNumber,
                                         std::chrono::milliseconds connectTimeout);
