// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>

// The state messages waiting for the broker, oldest first, bounded by their number and by the
// memory they hold: past either bound the oldest goes, and is counted.
class MessageQueue {
public:
    struct Message {
        QString topic; // shared with every other message of the module (implicitly shared)
        QByteArray payload;
    };

    MessageQueue(qsizetype maxMessages, qint64 maxBytes) : maxMessages_(maxMessages), maxBytes_(maxBytes) {}

    void setBounds(qsizetype maxMessages, qint64 maxBytes);
    void push(Message message);
    const Message& front() const { return messages_.front(); }
    void pop();
    bool empty() const { return messages_.empty(); }
    qsizetype size() const { return qsizetype(messages_.size()); }
    // The memory the messages hold, by the cost below.
    qint64 bytes() const { return bytes_; }
    qint64 dropped() const { return dropped_; }

    // What one message is taken to hold: its payload, its share of the deque and the
    // allocator's overhead; the topic is shared and not counted.
    static qint64 costOf(const Message& message);

private:
    void keepBounds();

    std::deque<Message> messages_;
    qsizetype maxMessages_;
    qint64 maxBytes_;
    qint64 bytes_ = 0;
    qint64 dropped_ = 0;
};
