// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "poll_case.h"

// Polls a simulator with bench-qt-peer, a Qt SerialBus Modbus client writing into 24 boxes of a
// window: the same address, registers, interval and number of polls as our window.
SideFigures runQtPeer(const QString& program, const PollCase& pollCase, const QString& device);
