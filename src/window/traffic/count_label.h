// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "traffic/pixel_row.h"

#include <QStaticText>
#include <QWidget>
#include <memory>
#include <optional>

class CellTexts;

// One line of text that changes several times a second, such as a running count. A QLabel lays
// its text out as a document and has the whole window laid out again at every change; this one
// only draws itself again: its size never follows the changes of its text (one line high, as wide
// as the layout makes it; elided where too narrow). Its text can be copied from its context menu.
class CountLabel : public QWidget {
    Q_OBJECT
public:
    explicit CountLabel(QWidget* parent = nullptr);
    ~CountLabel() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString text_;
    std::unique_ptr<CellTexts> texts_; // its words kept, its figures drawn from glyphs
    PixelRow row_;
    std::optional<QStaticText> laidOut_; // the text, where too wide for that: elided to laidOutWidth_
    int laidOutWidth_ = 0;
};
