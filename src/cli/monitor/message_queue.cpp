// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/message_queue.h"

namespace {
// A QByteArray's heap block carries a header, and malloc rounds up and keeps its own.
constexpr qint64 kAllocationOverhead = 48;
} // namespace

void MessageQueue::setBounds(qsizetype maxMessages, qint64 maxBytes) {
    maxMessages_ = maxMessages;
    maxBytes_ = maxBytes;
    keepBounds();
}

void MessageQueue::push(Message message) {
    bytes_ += costOf(message);
    messages_.push_back(std::move(message));
    keepBounds();
}

void MessageQueue::pop() {
    bytes_ -= costOf(messages_.front());
    messages_.pop_front();
}

qint64 MessageQueue::costOf(const Message& message) {
    return qint64(sizeof(Message)) + message.payload.capacity() + kAllocationOverhead;
}

void MessageQueue::keepBounds() {
    while (!messages_.empty() && (size() > maxMessages_ || bytes_ > maxBytes_)) {
        pop();
        ++dropped_;
    }
}
