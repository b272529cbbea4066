// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "poll_case.h"

// Polls a simulator with Debian's mbpoll, an independent Modbus master: the same address,
// registers and interval (mbpoll's pause between polls), the same number of polls. Its output
// goes to a pseudo-terminal, as on an engineer's screen, and each poll is timed from its
// "-- Polling" line to its last value line.
SideFigures runMbpoll(const QString& program, const PollCase& pollCase, const QString& device);
