// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <map>
#include <optional>
#include <vector>

class QCPGraph;
class QCustomPlot;
class TrendHistory;

// The reading of `sensor` nearest to `time`, when one was read within `reach` seconds of it.
std::optional<double> readingNear(const TrendHistory& history, int sensor, double time, double reach);

// The lines under the plot: the values drawn under the pointer; the cursors A and B with what
// the readings changed by between them. A sensor's name and value stay on one line, the lines
// wrap between them.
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

    QString pointerLine() const { return pointer_; }
    QString cursorLine() const { return cursors_; }

private:
    void compose();

    QString pointer_;
    QString cursors_;
};
