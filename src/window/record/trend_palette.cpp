// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_palette.h"

QColor trendColour(int sensor) {
    // Neighbouring sensors get distant hues; the second dozen darker.
    const int index = (sensor - 1) % 24;
    const int hue = (index % 12) * 5 % 12 * 30;
    return index < 12 ? QColor::fromHsv(hue, 230, 210) : QColor::fromHsv((hue + 15) % 360, 255, 130);
}

QPen trendPen(int sensor) {
    return QPen(trendColour(sensor), 1);
}

QString trendName(int sensor) {
    return QStringLiteral("S%1").arg(sensor);
}
