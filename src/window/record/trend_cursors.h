// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <optional>

class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;
class QCustomPlot;
class QMouseEvent;

// The lines over the curves: one where the pointer is, hidden once it leaves the curves, and
// two cursors the engineer sets to measure between. A click on the curves sets A, the next B,
// the one after starts again at A; Shift and a click moves B; a right click takes both away.
// They sit on a layer of their own, so the pointer's line moves without the curves redrawn.
class TrendCursors : public QObject {
    Q_OBJECT
public:
    explicit TrendCursors(QCustomPlot* plot);

    // The time under the pointer, none once it left the curves.
    std::optional<double> pointer() const { return pointer_; }
    std::optional<double> a() const { return a_; }
    std::optional<double> b() const { return b_; }
    void setA(std::optional<double> time);
    void setB(std::optional<double> time);

    // What the clicks do, for a tooltip.
    static QString help();

signals:
    void pointerMoved();
    // A cursor was set, moved or taken away.
    void cursorsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moved(QMouseEvent* event);
    void released(QMouseEvent* event);
    void showPointer(std::optional<double> time);
    QCPItemStraightLine* line(const QPen& pen);
    void place(QCPItemStraightLine* line, QCPItemText* label, std::optional<double> time);
    bool overCurves(const QPoint& at) const;

    QCustomPlot* plot_;
    QCPLayer* layer_;
    QCPItemStraightLine* pointerLine_;
    QCPItemStraightLine* aLine_;
    QCPItemStraightLine* bLine_;
    QCPItemText* aLabel_;
    QCPItemText* bLabel_;
    std::optional<double> pointer_, a_, b_;
    QPoint pressedAt_;
};
