// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <map>
#include <optional>
#include <vector>

class QCPGraph;
class QCPRange;
class QCustomPlot;
class TrendHistory;

// What a curve's readings over a span come to.
struct TrendStats {
    double min;
    double max;
    double mean;
    bool exact; // the mean of every reading; else of the coarser samples kept for older spans
};

// The reading of `sensor` nearest to `time`, when one was read within `reach` seconds of it.
std::optional<double> readingNear(const TrendHistory& history, int sensor, double time, double reach);
// The readings of `sensor` from t0 to t1; none when it read nothing then.
std::optional<TrendStats> statsOver(const TrendHistory& history, int sensor, double t0, double t1);

// The lines under the plot: the values drawn under the pointer; the cursors A and B with what
// the readings changed by between them; the lowest, highest and mean reading of each curve
// shown over the view. A sensor's name and value stay on one line, the lines wrap between them.
class TrendReadout : public QLabel {
    Q_OBJECT
public:
    explicit TrendReadout(QWidget* parent);

    // The values of the curves shown drawn within a few pixels of the pointer; none without it.
    void showPointer(const QCustomPlot* plot, const std::map<int, QCPGraph*>& graphs,
                     std::optional<double> key);
    // The readings at the cursors of the sensors shown, and their difference.
    void showCursors(const QCustomPlot* plot, const TrendHistory& history, const std::vector<int>& sensors,
                     std::optional<double> a, std::optional<double> b);
    void showStats(const TrendHistory& history, const std::vector<int>& sensors, const QCPRange& view);

    QString pointerLine() const { return pointer_; }
    QString cursorLine() const { return cursors_; }
    QString statsLine() const { return stats_; }

private:
    void compose();

    QString pointer_;
    QString cursors_;
    QString stats_;
};
