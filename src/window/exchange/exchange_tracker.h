// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/reply_texts.h"
#include "exchange/request_frames.h"
#include "module/replies.h"
#include "module/reply_status.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

class ExchangeTap;
class SerialLink;

// The window's last exchange: the request written, what came back for it, how long since, and
// the module library's judgement of it. The judgement is made once: when the window reads a
// reply that is no reply cut short, when bytes short of the window's threshold come whole (an
// exception), when a look finds one, when the reply's time on the line and
// the adapter's margin have passed (a last look: what waits is judged, nothing is a silence), when
// the next request discards what waits, or when the port is found closed. Whatever comes after
// it (a late reply, noise) is kept and counted, and changes the judgement no more.
struct LastExchange {
    // Far above the longest reply (255 registers: 515 bytes). A receive threshold stays armed
    // after a reply, so a noisy line keeps adding bytes to the last exchange; the first ones
    // are kept and the rest are only counted.
    static constexpr qsizetype kKeptBytes = 1024;

    quint64 number = 0;    // counts the requests written: another number is another exchange
    RequestFrame request;  // as the feature built it
    QByteArray read;       // what the window read since the request, its first kKeptBytes
    qint64 readTotal = 0;  // every byte read since the request, kept or not
    QByteArray waiting;    // what waited unread behind it at the last look; not taken
    bool over = false;     // the next request discarded what waited: nothing more comes for this one
    bool portGone = false; // the port was found closed before the judgement
    // What the exchange came to: NoReply while nothing came back; none while the reply to a
    // request the module lacks is no refusal, which cannot be judged.
    std::optional<ReplyOutcome> outcome;
    std::optional<ModuleReply> value; // what a good reply carries
    QElapsedTimer since;              // from the request handed to the port
    qint64 judgedMs = -1;             // from the request to the judgement; -1 before it
    qint64 judgedBytes = 0;           // the bytes the judgement saw

    QByteArray reply() const { return read + waiting; }
    bool silent() const { return read.isEmpty() && waiting.isEmpty(); }
    // Every byte received since the request, kept or not.
    qint64 received() const { return readTotal + waiting.size(); }
    // Whether the judgement is still to come.
    bool awaited() const { return judgedMs < 0; }
    // Bytes that came after the judgement: a late reply, noise.
    qint64 lateBytes() const { return awaited() ? 0 : received() - judgedBytes; }
    // From the request until the judgement, or until now while it is awaited.
    qint64 elapsedMs() const { return awaited() ? since.elapsed() : judgedMs; }
    // What the window's words for the outcome name.
    ReplyParticulars particulars() const;
};

// Keeps the window's last exchange from what the tap tells, for every view of it beside the
// window (the status pictures' tooltip, the record window): one request, its bytes and its
// judgement, whoever reads them, so that they all say the same of it at the same moment.
class ExchangeTracker : public QObject {
    Q_OBJECT
public:
    ExchangeTracker(ExchangeTap& tap, SerialLink& link, QObject* parent = nullptr);

    // Nothing before the first request written.
    const std::optional<LastExchange>& last() const { return last_; }

    // Looks at what waits behind what the window read, taking nothing, and judges again. Not at
    // every byte: on the real port a look may change the driver's settings, twice. The tracker
    // looks by itself only once an exchange, and only where the window read no reply in time:
    // at the reply's deadline and at the next request's discard.
    void look();

    // From the request handed to the port until a reply not yet come is judged missing: the
    // request's and the whole reply's time on the line at the link's rate, plus the margin of
    // an adapter's way out and back.
    qint64 deadlineMs(const RequestFrame& request) const;

signals:
    // The last exchange began, changed or ended: its judgement, or what has come meanwhile.
    void judged(const LastExchange& exchange);
    // The last exchange's judgement is made, once an exchange, at the moment it is made: emitted
    // after the `judged` that carries it.
    void decided(const LastExchange& exchange);
    // A request found the port closed and did not go out; the last exchange stays the last.
    void notSent();

private:
    void requestWritten(const RequestFrame& request);
    void replyRead(const QByteArray& reply);
    void bytesArrived(const QByteArray& waiting);
    void inputDiscarding();
    void deadlinePassed();
    void end();
    // `atDeadline`: the judgement is made now, whatever has come.
    void judge(bool atDeadline = false);

    SerialLink& link_;
    std::optional<LastExchange> last_;
    quint64 written_ = 0;
    QTimer deadline_;
};
