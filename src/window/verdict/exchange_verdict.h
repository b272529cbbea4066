// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class ExchangeTracker;
class Form;
struct LastExchange;

// How the window's last exchange went, below the status pictures' own tooltip: the pictures turn
// green on any bytes, and stay yellow with no word why. The exchange is judged by the module
// library's reading of it (ExchangeTracker), the one the record window writes down, beside the
// window, which keeps handling every reply as it always did. What never reaches the window's
// threshold (an exception, a reply cut short) is judged where it waits, without being taken, once
// its time on the line has passed; bytes after the judgement are counted, not judged.
class ExchangeVerdict {
public:
    ExchangeVerdict(Form& form, ExchangeTracker& tracker);
    ExchangeVerdict(const ExchangeVerdict&) = delete;
    ExchangeVerdict& operator=(const ExchangeVerdict&) = delete;

    // The status pictures' tooltip made current, with a look at what waits on the line: before
    // the tooltip shows.
    void refresh();

    // While a reply is awaited (at most its time on the line and a margin), the tooltip counts
    // the time: this often.
    static constexpr int kRefreshMs = 1000;

private:
    void show(const LastExchange& exchange);
    void showNotSent();

    Form& form_;
    ExchangeTracker& tracker_;
    QTimer ticks_;
    // After a request that found the port closed: the number of the exchange before it, whose
    // verdict no longer is the latest.
    std::optional<quint64> notSentAfter_;
    QObject context_; // of the connections; goes first
};
