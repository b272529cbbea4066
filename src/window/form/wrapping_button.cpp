// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/wrapping_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void WrappingButton::paintEvent(QPaintEvent* event) {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // A caption no wider than the style's contents rectangle is drawn by QPushButton unchanged.
    if (fontMetrics().horizontalAdvance(text()) <= contents.width())
        return QPushButton::paintEvent(event);

    QStylePainter painter(this);
    // Otherwise the style draws the button with its text emptied, then the caption is drawn
    // wrapped and centred in the contents rectangle, in the disabled group's colour while the
    // button is disabled.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(contents, Qt::AlignCenter | Qt::TextWordWrap, text());
}
