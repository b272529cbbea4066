// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/count_label.h"

#include "traffic/cell_texts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

CountLabel::CountLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // It fills its own background: nothing beneath it is drawn again with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CountLabel::~CountLabel() = default;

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

void CountLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor background = palette().color(backgroundRole());
    const QColor pen = palette().color(foregroundRole());
    const QRect room = contentsRect();
    if (!texts_ || texts_->font() != painter.font())
        texts_ = std::make_unique<CellTexts>(painter.font());
    texts_->settle();
    // Its pixels composed and written once where they can be, as the traffic log's rows are.
    if (const std::optional<PixelRow::Device> device = PixelRow::deviceOf(painter)) {
        row_.start(background.rgb(), height());
        if (texts_->composeWords(row_, {rect(), room, background}, text_, pen)) {
            row_.paint(painter, *device, QPoint(0, 0), event->region() & rect());
            return;
        }
    }
    painter.fillRect(rect(), background);
    painter.setPen(pen);
    if (texts_->drawWords(painter, {rect(), room, background}, text_))
        return;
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
