// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <chrono>

// How long an adapter may sit on bytes it has received before the host sees them: an FTDI chip
// holds a part-filled packet up to its latency timer, 16 ms by default; the rest is the host's
// scheduling. Silences shorter than this inside a reply are the adapter's, not the line's.
inline constexpr std::chrono::milliseconds kAdapterLatency{20};
// Added to a request's line time for the default timeout: the request's way out through the
// adapter and the reply's way back (up to one latency timer each), and the module's own turnaround.
// A transport over a network adds its own margin.
inline constexpr std::chrono::milliseconds kTimeoutMargin{50};

// One character on the line at `baudRate` (above 0), counted at eleven bits: a start bit, eight
// data bits, a parity or second stop bit and a stop bit, as Modbus counts for its silences (and on
// the safe side for 8N1).
std::chrono::microseconds characterTimeAt(qint32 baudRate);

// A request of `requestBytes` and its reply of `replyBytes` on the line at `baudRate` (above 0),
// with the module's 3.5 quiet characters between, plus kTimeoutMargin: past it no reply is
// coming. The client's default timeout, and where the window's exchange is judged a silence.
std::chrono::milliseconds replyTimeout(qsizetype requestBytes, qsizetype replyBytes, qint32 baudRate);
