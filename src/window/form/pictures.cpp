// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap linkStatusPicture(LinkPicture which) {
    constexpr int kSize = 32; // drawn large, shown stretched to 16 px
    QPixmap pixmap = blank(kSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(2, 2, kSize - 4, kSize - 4);
    QPen mark(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (which) {
    case LinkPicture::NotConnected: // red disc with a cross
        p.setPen(QPen(QColor(120, 0, 0), 2));
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(disc);
        p.setPen(mark);
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
        break;
    case LinkPicture::Pending: // amber disc with three dots: waiting for the reply
        p.setPen(QPen(QColor(140, 100, 0), 2));
        p.setBrush(QColor(255, 200, 0));
        p.drawEllipse(disc);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 60, 0));
        for (int x : {9, 16, 23})
            p.drawEllipse(QPointF(x, 16), 2.5, 2.5);
        break;
    case LinkPicture::Connected: // green disc with a tick
        p.setPen(QPen(QColor(0, 90, 0), 2));
        p.setBrush(QColor(30, 170, 60));
        p.drawEllipse(disc);
        p.setPen(mark);
        p.drawPolyline(QPolygonF({QPointF(9, 17), QPointF(14, 22), QPointF(23, 10)}));
        break;
    }
    return pixmap;
}

QImage windowIconImage(int size) {
    // A thermometer on a blue tile, drawn on a 32-unit grid and scaled to the size asked for.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 170));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QPainterPath tube;
    tube.addRoundedRect(QRectF(13, 4, 6, 18), 3, 3);
    tube.addEllipse(QPointF(16, 24), 5, 5);
    p.setBrush(Qt::white);
    p.drawPath(tube.simplified());
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(16, 24), 3.2, 3.2);
    p.drawRect(QRectF(14.8, 11, 2.4, 12));
    p.end();
    return image;
}

QIcon windowIconPicture() {
    QIcon icon;
    for (int size : {16, 32, 64})
        icon.addPixmap(QPixmap::fromImage(windowIconImage(size)));
    return icon;
}
