// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/requests.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class ExchangeTap;
class Form;
class SerialLink;

// How the window's last exchange went, below the status pictures' own tooltip: the pictures turn
// green on any bytes, and stay yellow with no word why. The reply is judged by the module
// library's reading of it, beside the window, which keeps handling every reply as it always did.
// What arrives after the window's read (a reply longer than the window waits for) and what
// never reaches its threshold (an exception, a reply cut short) are looked at where they wait,
// without being taken.
class ExchangeVerdict {
public:
    ExchangeVerdict(Form& form, SerialLink& link, ExchangeTap& tap);
    ExchangeVerdict(const ExchangeVerdict&) = delete;
    ExchangeVerdict& operator=(const ExchangeVerdict&) = delete;

    // The status pictures' tooltip made current, with a look at what waits on the line: before
    // the tooltip shows, and at every tick while a reply is awaited.
    void refresh();

    // While a reply is awaited, the tooltip counts the time: this often.
    static constexpr int kRefreshMs = 1000;

private:
    void requestWritten(const QByteArray& frame);
    void replyRead(const QByteArray& reply);
    // The verdict from what the window read, and with `look` from what waits behind it too
    // (not at every request and reply: a look may change the driver's settings, twice).
    QString verdictText(bool look);
    void show(bool look);
    // Stops counting once the reply is whole or can no longer come.
    void settle(bool awaited);

    Form& form_;
    SerialLink& link_;
    QByteArray frame_;                     // the last request written; empty before the first
    std::optional<ModuleRequest> request_; // as the module reads it; none for a function it lacks
    QByteArray read_;                      // what the window read since the request
    QElapsedTimer since_;                  // from the request handed to the port
    qint64 stoppedAt_ = -1;                // ms when the port went away while waiting
    QTimer ticks_;
    QObject context_; // of the connections; goes first
};
