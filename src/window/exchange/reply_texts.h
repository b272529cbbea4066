// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"

#include <QString>
#include <QtGlobal>

// The window's words for what became of an exchange, for every view of it that a person reads.
// Brief: a few words beside others, as the record window's verdict line; full: a sentence with
// what came and what was expected, as the status pictures' tooltip.
enum class ReplyWording { Brief, Full };

// What the words name besides the status.
struct ReplyParticulars {
    int received = 0;            // bytes that came back
    int expected = 0;            // bytes the whole reply has
    quint8 replyAddress = 0;     // the address that answered
    quint8 expectedAddress = 0;  // the one asked
    quint8 replyFunction = 0;    // the function code that came back
    quint8 expectedFunction = 0; // the one asked for
    qint64 waitedMs = 0;         // from the request on
    bool portClosed = false;     // nothing came, and the port went away meanwhile
};

// Empty for a status no exchange of the window ends with in that wording.
QString replyStatusText(const ReplyOutcome& outcome, const ReplyParticulars& particulars,
                        ReplyWording wording);

// What a module's exception code means.
QString exceptionMeaning(quint8 code);
