// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPen>
#include <QPixmap>
#include <QString>

// A sensor's look, the same in the plot, its legend, its readout and the record window's table.
QColor trendColour(int sensor);
QPen trendPen(int sensor);
// A curve's name in the legend and the readout.
QString trendName(int sensor);
// A stretch of `pen`'s line across a picture of `size` (device-independent pixels) at `ratio`
// device pixels to one, as a legend shows a curve.
QPixmap lineSample(const QPen& pen, const QSize& size, qreal ratio);
