// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

class ExchangeTap;
class Form;
class ReplyTextBox;
class SendSequence;
class SerialLink;

// The OnComm handler: counts every event, shows each reply as hex text in txtState and hands
// it to the handler registered for the CmdMode the send sequence holds.
class Reception {
public:
    using ReplyHandler = std::function<void(const QByteArray& reply)>;

    Reception(Form& form, SerialLink& link, const SendSequence& send);
    ~Reception();
    Reception(const Reception&) = delete;
    Reception& operator=(const Reception&) = delete;

    // Each feature registers the handler of its replies; a mode without one gets none. A handler
    // gets the bytes exactly as read, of any length and content: read them through reply_bytes.h.
    void setHandler(qint16 cmdMode, ReplyHandler handler);

    // Told of every reply read, after its handler ran.
    void setTap(ExchangeTap* tap) { tap_ = tap; }

    // A receive event that finds no byte waiting ends after the read: txtState keeps the last
    // reply, no handler runs and the status image stays, since nothing has arrived. One raised
    // while the send sequence discards what waits is not an event of the window at all: its
    // bytes go with the discard, as they would had nobody watched.
    void onComm();

private:
    void dispatch(qint16 cmdMode, const QByteArray& reply);

    Form& form_;
    SerialLink& link_;
    const SendSequence& send_;
    std::map<qint16, ReplyHandler> handlers_;
    std::unique_ptr<ReplyTextBox> replyText_;
    QMetaObject::Connection connection_;
    ExchangeTap* tap_ = nullptr;
};

// EventCount + 1, shown in lblErrCounter: every serial event, and every 0xFFFF reading.
void countEvent(Form& form);
