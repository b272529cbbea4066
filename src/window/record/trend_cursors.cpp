// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_cursors.h"

#include <qcustomplot.h>

namespace {
// A press and release this close together is a click, not a drag.
constexpr int kClickPixels = 3;
// Shared by the A and B lines and their labels; the pointer's line is a lighter grey.
const QColor kCursorColour(40, 40, 40);
} // namespace

TrendCursors::TrendCursors(QCustomPlot* plot) : QObject(plot), plot_(plot) {
    // A buffered layer above "main": layer_->replot() redraws only these lines and labels, never
    // the curves under them.
    plot_->addLayer(QStringLiteral("cursors"), plot_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    layer_ = plot_->layer(QStringLiteral("cursors"));
    layer_->setMode(QCPLayer::lmBuffered);
    // Dotted, dashed and dash-dot tell the three lines apart without colour.
    pointerLine_ = line(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
    aLine_ = line(QPen(kCursorColour, 1, Qt::DashLine));
    bLine_ = line(QPen(kCursorColour, 1, Qt::DashDotLine));
    const auto label = [this](const QString& text) {
        auto* item = new QCPItemText(plot_);
        item->setLayer(layer_);
        item->setSelectable(false);
        item->setText(text);
        item->setColor(kCursorColour);
        item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // As an axis-rect ratio, y 0 is the top of the curve area, so a label placed at (time, 0)
        // hangs from the top whatever the value range.
        item->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        item->setClipToAxisRect(true);
        item->setVisible(false);
        return item;
    };
    aLabel_ = label(QStringLiteral("A"));
    bLabel_ = label(QStringLiteral("B"));
    // Only for Leave: mouseMove says nothing when the pointer leaves the plot, so without it the
    // pointer's line would stay behind.
    plot_->installEventFilter(this);
    connect(plot_, &QCustomPlot::mouseMove, this, &TrendCursors::moved);
    connect(plot_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* event) { pressedAt_ = event->position().toPoint(); });
    connect(plot_, &QCustomPlot::mouseRelease, this, &TrendCursors::released);
}

QString TrendCursors::help() {
    return QStringLiteral("单击曲线区设光标 A，再单击设光标 B，第三次单击重新设 A；"
                          "Shift+单击移动光标 B；右键单击清除光标");
}

QCPItemStraightLine* TrendCursors::line(const QPen& pen) {
    auto* item = new QCPItemStraightLine(plot_);
    item->setLayer(layer_);
    item->setSelectable(false);
    item->setPen(pen);
    item->setVisible(false);
    return item;
}

bool TrendCursors::overCurves(const QPoint& at) const {
    return plot_->axisRect()->rect().contains(at);
}

// A nullopt hides the line and its label. The label is null for the pointer's line, which has
// none.
void TrendCursors::place(QCPItemStraightLine* line, QCPItemText* label, std::optional<double> time) {
    line->setVisible(time.has_value());
    if (label)
        label->setVisible(time.has_value());
    if (!time)
        return;
    // A vertical line: two points at the time, one value apart.
    line->point1->setCoords(*time, 0);
    line->point2->setCoords(*time, 1);
    if (label)
        label->position->setCoords(*time, 0);
}

void TrendCursors::showPointer(std::optional<double> time) {
    // An unchanged time costs no replot and no signal, e.g. while the pointer keeps moving outside
    // the curves.
    if (time == pointer_)
        return;
    pointer_ = time;
    place(pointerLine_, nullptr, time);
    layer_->replot();
    emit pointerMoved();
}

void TrendCursors::setA(std::optional<double> time) {
    // Unlike the pointer, a cursor always replots and emits, even when set to the time it already
    // has.
    a_ = time;
    place(aLine_, aLabel_, time);
    layer_->replot();
    emit cursorsChanged();
}

void TrendCursors::setB(std::optional<double> time) {
    b_ = time;
    place(bLine_, bLabel_, time);
    layer_->replot();
    emit cursorsChanged();
}

void TrendCursors::moved(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Outside the axis rect, on an axis or the legend, the pointer counts as having left the
    // curves.
    showPointer(overCurves(at) ? std::optional(plot_->xAxis->pixelToCoord(at.x())) : std::nullopt);
}

void TrendCursors::released(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A Manhattan distance of at most 3 px is a click: press (10,10), release (12,11) is 3 and
    // counts; release at (12,12) is 4 and does not.
    if (!overCurves(at) || (at - pressedAt_).manhattanLength() > kClickPixels)
        return; // a drag, or on the legend or an axis
    if (event->button() == Qt::RightButton) {
        // With no cursor set, a right click emits nothing.
        if (a_ || b_) {
            setB(std::nullopt);
            setA(std::nullopt);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const double time = plot_->xAxis->pixelToCoord(at.x());
    // Shift sets B even when A is unset.
    if (event->modifiers() & Qt::ShiftModifier) {
        setB(time);
    } else if (!a_ || b_) {
        setB(std::nullopt);
        setA(time);
    } else {
        setB(time);
    }
}

bool TrendCursors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_ && event->type() == QEvent::Leave)
        showPointer(std::nullopt);
    // The event is passed on, never consumed.
    return QObject::eventFilter(watched, event);
}
