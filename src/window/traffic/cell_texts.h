// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QStaticText>
#include <array>
#include <utility>
#include <vector>

class QPainter;

// Draws one line of text in a cell, elided at the right where too wide, without shaping it at
// every paint: ASCII (times, bytes, numbers: new at every row) from glyphs and advances looked up
// once for the font, other texts (the few words of directions and verdicts) laid out once and
// kept. Kerning and ligatures are left out of the ASCII, which a table's texts do not need.
class CellTexts {
public:
    explicit CellTexts(const QFont& font);
    const QFont& font() const { return font_; }

    // `text` in `room`, centred vertically, left or right as `alignment` says.
    void draw(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment);

private:
    bool drawAscii(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment);
    void drawOther(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment);

    QFont font_;
    QFontMetricsF metrics_;
    QRawFont raw_;
    std::array<quint32, 128> glyphs_{}; // 0 where the font has none: such text is drawn as other
    std::array<qreal, 128> advances_{};
    std::vector<quint32> ellipsis_; // "…", or "..." where the font lacks it
    qreal ellipsisWidth_ = 0;
    std::vector<quint32> runGlyphs_; // reused from cell to cell
    std::vector<QPointF> runPositions_;
    // Keyed by the room's width too: the same words elide differently in narrower columns.
    QHash<std::pair<int, QString>, QStaticText> laidOut_;
};
