// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QCheckBox;
class QCPAxis;
class QCustomPlot;
class QDoubleSpinBox;

// The value axis: "自动" fits the curves shown; limits typed, or a Ctrl+wheel over the curves,
// fix it where the engineer put it. The plain wheel keeps zooming time.
class TrendValueAxis : public QWidget {
    Q_OBJECT
public:
    TrendValueAxis(QCustomPlot* plot, QWidget* parent);

    bool automatic() const;
    void setAutomatic(bool automatic);
    // Fixed limits, the low one first; ignored unless low < high.
    void setLimits(double low, double high);

    // The lowest and highest value of the curves shown over the view, not finite when none:
    // the axis fits them when automatic, the lowest at least `clearBelow` pixels above the
    // bottom of the curves' area (what is drawn up from the time axis stays off the curves).
    void fit(double low, double high, int clearBelow = 0);

signals:
    // The axis moved by the engineer's hand: a redraw is due.
    void changed();

private:
    void showLimits();

    QCustomPlot* plot_;
    QCPAxis* values_;
    QCheckBox* automatic_;
    QDoubleSpinBox* low_;
    QDoubleSpinBox* high_;
    bool settingRange_ = false;
};
