// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/reply_texts.h"
#include "exchange/request_frames.h"
#include "module/replies.h"
#include "module/reply_status.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <optional>

class ExchangeTap;
class SerialLink;

// The window's last exchange: the request written, what came back for it, how long since, and
// the module library's judgement of it.
struct LastExchange {
    // Far above the longest reply (255 registers: 515 bytes). A receive threshold stays armed
    // after a reply, so a noisy line keeps adding bytes to the last exchange; the first ones
    // decide the judgement (too long) and the rest are only counted.
    static constexpr qsizetype kKeptBytes = 1024;

    quint64 number = 0;    // counts the requests written: another number is another exchange
    RequestFrame request;  // as the feature built it
    QByteArray read;       // what the window read since the request, its first kKeptBytes
    qint64 readTotal = 0;  // every byte read since the request, kept or not
    QByteArray waiting;    // what waited unread behind it at the last look; not taken
    bool over = false;     // the next request discarded what waited: nothing more comes for this one
    bool portGone = false; // the port was found closed before the next request
    // What the exchange came to: NoReply while nothing came back; none while the reply to a
    // request the module lacks is no refusal, which cannot be judged.
    std::optional<ReplyOutcome> outcome;
    std::optional<ModuleReply> value; // what a good reply carries
    QElapsedTimer since;              // from the request handed to the port
    qint64 stoppedAtMs = -1;          // once nothing more can come

    QByteArray reply() const { return read + waiting; }
    bool silent() const { return read.isEmpty() && waiting.isEmpty(); }
    // Whether more may yet come that changes the judgement: nothing or too little so far.
    bool awaited() const;
    // From the request handed to the port until nothing more could come.
    qint64 elapsedMs() const { return stoppedAtMs >= 0 ? stoppedAtMs : since.elapsed(); }
    // What the window's words for the outcome name.
    ReplyParticulars particulars() const;
};

// Keeps the window's last exchange from what the tap tells, for every view of it beside the
// window (the status pictures' tooltip, the record window): one request, its bytes and its
// judgement, whoever reads them.
class ExchangeTracker : public QObject {
    Q_OBJECT
public:
    ExchangeTracker(ExchangeTap& tap, SerialLink& link, QObject* parent = nullptr);

    // Nothing before the first request written.
    const std::optional<LastExchange>& last() const { return last_; }

    // Looks at what waits behind what the window read, taking nothing, and judges again. Not at
    // every request and reply: on the real port a look may change the driver's settings, twice.
    void look();

signals:
    // The last exchange began, changed or ended, judged.
    void judged(const LastExchange& exchange);
    // A request found the port closed and did not go out; the last exchange stays the last.
    void notSent();

private:
    void requestWritten(const RequestFrame& request);
    void replyRead(const QByteArray& reply);
    void inputDiscarding();
    void end();
    void judge();

    SerialLink& link_;
    std::optional<LastExchange> last_;
    quint64 written_ = 0;
};
