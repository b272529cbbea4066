// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// One line of the traffic with a module: a request written, or what came back for it. The window's
// traffic log and kr7300d --trace both write rows in the forms made here, and nowhere else.
enum class TrafficDirection : quint8 { Request, Reply };

struct TrafficRow {
    qint64 atMs = 0; // wall clock, ms since the epoch: the request written, the reply judged
    TrafficDirection direction = TrafficDirection::Request;
    quint8 address = 0; // the module the request was for, on both rows of an exchange
    QByteArray bytes{}; // as written or as read; empty for a silence
    // A reply: what the exchange came to; none where it cannot be judged (a function the module
    // lacks). A request: set only when it was never written (not-open, write-failed).
    std::optional<ReplyOutcome> outcome{};
    qint64 replyMs = -1; // a reply: from the request written until it was judged
};

// "2026-12-17 09:46:58.123", local time.
QString trafficTimeText(qint64 atMs);
// "tx", "rx".
QString trafficDirectionToken(TrafficDirection direction);
// The status token, or "-" for none.
QString trafficStatusToken(const std::optional<ReplyOutcome>& outcome);
// "01 03 00 00 00 04 44 09", or "-" for no bytes.
QString trafficBytesText(const QByteArray& bytes);

// The row as one line of text, without a line end; fields apart by two blanks:
//   2026-12-17 09:46:58.123  tx  01 03 00 00 00 04 44 09
//   2026-12-17 09:46:58.151  rx  01 03 08 09 C4 F8 30 FF FF FF FF 2A 61  ok  28 ms
//   2026-12-17 09:46:59.271  rx  -  no-reply  120 ms
QString trafficLine(const TrafficRow& row);

// The same as CSV: a header, then a record a row (RFC 4180 needs no quoting for these fields).
QString trafficCsvHeader();
QString trafficCsvLine(const TrafficRow& row);
