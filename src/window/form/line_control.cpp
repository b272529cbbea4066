// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/line_control.h"

#include <QPainter>

// Mouse events pass through to the widgets beneath, so the line's box never takes a click.
LineControl::LineControl(bool slash, QWidget* parent) : QWidget(parent), slash_(slash) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // Half a pixel in from each edge, the 1-pixel pen is centred on the outer pixels and is not
    // half clipped away at the widget's border.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (slash_)
        painter.drawLine(box.topRight(), box.bottomLeft());
    else
        painter.drawLine(box.topLeft(), box.bottomRight());
}
