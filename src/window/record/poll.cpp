// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/poll.h"

#include "exchange/reply_texts.h"

// Passes the answering address and the wait along with the outcome, so the brief wording can name
// them.
QString statusText(const Poll& poll) {
    ReplyParticulars particulars;
    particulars.replyAddress = poll.replyAddress;
    particulars.waitedMs = poll.waitedMs;
    return replyStatusText(poll.outcome, particulars, ReplyWording::Brief);
}
