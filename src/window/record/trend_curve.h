// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <qcustomplot.h>

// A sensor's curve: its line, which stops where the readings went missing (a NaN point), and a
// dot for each point that no line shows, so that a reading made alone is seen. A point has no
// line when the points between the breaks (or the ends) around it all lie within a pixel or two
// of each other at the scale drawn: one reading between two failed polls, the one poll of a
// module before its address changed, a short stretch in a long view. Only points in view are
// dotted: a point just outside the view may have neighbours the plot was not handed.
class TrendCurve : public QCPGraph {
    Q_OBJECT
public:
    TrendCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // The points drawn as dots at the axes' present scale, oldest first.
    QVector<QCPGraphData> dots() const;
    // A dot's look, from the curve's pen: its colour and width; filled under a solid line, a
    // ring under a dashed one.
    QCPScatterStyle dotStyle() const;

protected:
    void draw(QCPPainter* painter) override;
};
