// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <map>

class QCPGraph;
class QCustomPlot;

// The line under the plot: the values drawn under the pointer.
class TrendReadout : public QLabel {
    Q_OBJECT
public:
    explicit TrendReadout(QWidget* parent);

    // The values of the curves shown drawn within a few pixels of time `key`.
    void showAt(const QCustomPlot* plot, const std::map<int, QCPGraph*>& graphs, double key);
};
