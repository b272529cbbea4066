// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_curve.h"

#include <algorithm>
#include <cmath>

namespace {
// Points between two breaks that lie within this many pixels of each other in both directions
// make no line worth the name: a dot shows them.
constexpr double kNoLinePixels = 2.0;
// A dot's diameter, in widths of the curve's line: 7 px for a 2 px line.
constexpr double kDotPerLineWidth = 3.5;
} // namespace

TrendCurve::TrendCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

QVector<QCPGraphData> TrendCurve::dots() const {
    QVector<QCPGraphData> out;
    if (!keyAxis() || !valueAxis())
        return out;
    const QCPRange view = keyAxis()->range();
    auto it = data()->constBegin();
    const auto end = data()->constEnd();
    while (it != end) {
        if (std::isnan(it->value)) {
            ++it;
            continue;
        }
        // A run of points between breaks: a line shows it once it spans more than a pixel or two.
        const auto first = it;
        const QPointF start = coordsToPixels(it->key, it->value);
        double left = start.x(), right = left, top = start.y(), bottom = top;
        bool lined = false;
        for (; it != end && !std::isnan(it->value); ++it) {
            if (lined)
                continue;
            const QPointF p = coordsToPixels(it->key, it->value);
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
            lined = right - left > kNoLinePixels || bottom - top > kNoLinePixels;
        }
        if (lined)
            continue;
        for (auto point = first; point != it; ++point)
            if (view.contains(point->key))
                out.push_back(*point);
    }
    return out;
}

QCPScatterStyle TrendCurve::dotStyle() const {
    QPen outline = pen();
    const bool solid = outline.style() == Qt::SolidLine;
    outline.setStyle(Qt::SolidLine);
    const double size = kDotPerLineWidth * std::max(1.0, outline.widthF());
    return QCPScatterStyle(solid ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssCircle, outline,
                           solid ? QBrush(outline.color()) : QBrush(Qt::NoBrush), size);
}

void TrendCurve::draw(QCPPainter* painter) {
    QCPGraph::draw(painter);
    const QVector<QCPGraphData> points = dots();
    if (points.isEmpty())
        return;
    const QCPScatterStyle style = dotStyle();
    // Round dots, smoothed whatever the lines are.
    applyScattersAntialiasingHint(painter);
    style.applyTo(painter, pen());
    for (const QCPGraphData& point : points)
        style.drawShape(painter, coordsToPixels(point.key, point.value));
}
