// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/count_label.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <algorithm>

CountLabel::CountLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void CountLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    laidOut_ = {};
    update();
}

QSize CountLabel::sizeHint() const {
    // As high as a label of the text: the line of the font the Chinese characters come from may be
    // higher than the widget's font's. Numbers that change do not change it.
    const QRect line = fontMetrics().boundingRect(QRect(), Qt::TextSingleLine, text_);
    return {0, std::max(line.height(), fontMetrics().height())};
}

void CountLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    // Laid out once a text and width, however often it is drawn.
    const auto layOut = [&](const QString& text) {
        laidOut_.emplace(text);
        laidOut_->setTextFormat(Qt::PlainText);
        laidOut_->prepare(QTransform(), font());
    };
    if (!laidOut_ || laidOutWidth_ != room.width()) {
        layOut(text_);
        if (laidOut_->size().width() > room.width())
            layOut(fontMetrics().elidedText(text_, Qt::ElideRight, room.width()));
        laidOutWidth_ = room.width();
    }
    painter.drawStaticText(QPointF(room.left(), room.top() + (room.height() - laidOut_->size().height()) / 2),
                           *laidOut_);
}

void CountLabel::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), this, [this] { QGuiApplication::clipboard()->setText(text_); });
    menu.exec(event->globalPos());
}
