// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <map>
#include <optional>
#include <vector>

class QCustomPlot;
class TrendHistory;

// A curve's reading at a time: the reading itself (low == high), or where only coarser samples
// of that time are kept, the lowest and highest of the span that holds it.
struct TrendReading {
    double low;
    double high;
    bool exact() const { return low == high; }
    bool operator==(const TrendReading&) const = default;
};

// The reading of `sensor` at `time`: on a line between two readings, the nearer of them; else
// one within `reach` seconds (a lone reading's dot, a curve's end). None in a gap: a neighbour's
// reading is never taken across a break.
std::optional<TrendReading> readingAt(const TrendHistory& history, int sensor, double time, double reach);
// "21.45", or "21.40…21.60" for a coarse span.
QString readingText(const TrendReading& reading);
// What a sensor changed by from `from` to `to`: "+3.00", "≈-0.50" when either is coarse.
QString changeText(const TrendReading& from, const TrendReading& to);

// The short lines under the plot: the time at the pointer; the times of the cursors A and B and
// the time between them. What each sensor reads there is kept here for the window's table, a
// row a sensor, so these lines stay short however many sensors read.
class TrendReadout : public QLabel {
    Q_OBJECT
public:
    explicit TrendReadout(QWidget* parent);

    // The curves shown (`sensors`) read at the pointer; nothing without it.
    void showPointer(const QCustomPlot* plot, const TrendHistory& history, const std::vector<int>& sensors,
                     std::optional<double> pointer);
    // The curves shown read at the cursors.
    void showCursors(const QCustomPlot* plot, const TrendHistory& history, const std::vector<int>& sensors,
                     std::optional<double> a, std::optional<double> b);

    std::optional<double> pointer() const { return pointer_; }
    std::optional<double> a() const { return a_; }
    std::optional<double> b() const { return b_; }
    // A sensor's reading at the pointer or a cursor; a sensor in a gap there has none.
    const std::map<int, TrendReading>& atPointer() const { return atPointer_; }
    const std::map<int, TrendReading>& atA() const { return atA_; }
    const std::map<int, TrendReading>& atB() const { return atB_; }

    QString pointerLine() const { return pointerLine_; }
    QString cursorLine() const { return cursorLine_; }

signals:
    // What the pointer or a cursor reads changed.
    void changed();

private:
    void compose();

    std::optional<double> pointer_, a_, b_;
    std::map<int, TrendReading> atPointer_, atA_, atB_;
    QString pointerLine_;
    QString cursorLine_;
};
