// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_palette.h"

#include <QPainter>

#include <array>

namespace {
// A qualitative palette of 24 dark colours for a white background (Plotly's "Dark24"), in an
// order that keeps neighbouring sensors apart; the second dozen also dashed, so two curves of
// close colours still differ.
constexpr std::array<QRgb, 24> kColours{
    0x2E91E5, 0xE15F99, 0x1CA71C, 0xFB0D0D, 0xDA16FF, 0x222A2A, 0xB68100, 0x750D86,
    0xEB663B, 0x511CFB, 0x00A08B, 0xFB00D1, 0xFC0080, 0xB2828D, 0x6C7C32, 0x778AAE,
    0x862A16, 0xA777F1, 0x620042, 0x1616A7, 0xDA60CA, 0x6C4516, 0x0D2A63, 0xAF0038,
};
constexpr int kSolidCurves = 12;
constexpr double kLineWidth = 2; // 1.5 without antialiasing is drawn 1 or 2 px by turns

int indexOf(int sensor) {
    const int n = int(kColours.size());
    return ((sensor - 1) % n + n) % n;
}
} // namespace

QColor trendColour(int sensor) {
    return QColor(kColours[size_t(indexOf(sensor))]);
}

QPen trendPen(int sensor) {
    QPen pen(trendColour(sensor), kLineWidth);
    if (indexOf(sensor) >= kSolidCurves)
        pen.setStyle(Qt::DashLine);
    return pen;
}

QString trendName(int sensor) {
    return QStringLiteral("S%1").arg(sensor);
}

QPixmap lineSample(const QPen& pen, const QSize& size, qreal ratio) {
    QPixmap sample(size * ratio);
    sample.setDevicePixelRatio(ratio);
    sample.fill(Qt::transparent);
    QPainter painter(&sample);
    painter.setPen(pen);
    // Dashes from the left edge, as the curve starts them; no antialiasing, as the curves.
    const qreal middle = qreal(size.height()) / 2;
    painter.drawLine(QPointF(0, middle), QPointF(size.width(), middle));
    return sample;
}
