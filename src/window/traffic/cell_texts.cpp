// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/cell_texts.h"

#include <QGlyphRun>
#include <QPainter>

namespace {

// Texts other than ASCII kept laid out, at most: enough for every verdict in every column width
// a session sees, small enough to be nothing in memory. Past it they are laid out afresh.
constexpr qsizetype kMostLaidOut = 512;

} // namespace

CellTexts::CellTexts(const QFont& font) : font_(font), metrics_(font), raw_(QRawFont::fromFont(font)) {
    if (!raw_.isValid())
        return;
    QString ascii;
    for (char16_t c = 0; c < 128; ++c)
        ascii += QChar(c < 0x20 ? u' ' : c);
    const QList<quint32> glyphs = raw_.glyphIndexesForString(ascii);
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs);
    if (glyphs.size() != 128 || advances.size() != 128)
        return;
    for (int c = 0x20; c < 0x7F; ++c) {
        glyphs_[size_t(c)] = glyphs[c];
        advances_[size_t(c)] = advances[c].x();
    }
    const QString ellipsis =
        raw_.supportsCharacter(QChar(u'…')) ? QStringLiteral("…") : QStringLiteral("...");
    const QList<quint32> ellipsisGlyphs = raw_.glyphIndexesForString(ellipsis);
    for (const QPointF& advance : raw_.advancesForGlyphIndexes(ellipsisGlyphs))
        ellipsisWidth_ += advance.x();
    ellipsis_.assign(ellipsisGlyphs.begin(), ellipsisGlyphs.end());
}

void CellTexts::draw(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment) {
    if (!drawAscii(painter, room, text, alignment))
        drawOther(painter, room, text, alignment);
}

bool CellTexts::drawAscii(QPainter& painter, const QRect& room, const QString& text,
                          Qt::Alignment alignment) {
    if (!raw_.isValid())
        return false;
    runGlyphs_.clear();
    runPositions_.clear();
    qreal x = 0;
    for (const QChar c : text) {
        const char16_t unicode = c.unicode();
        if (unicode >= 128 || glyphs_[unicode] == 0)
            return false;
        runGlyphs_.push_back(glyphs_[unicode]);
        runPositions_.emplace_back(x, 0);
        x += advances_[unicode];
    }
    // Measured as the font's metrics measure a text: whole pixels.
    if (qRound(x) > room.width()) {
        // As many characters as leave room for the ellipsis after them.
        qsizetype fitting = qsizetype(runGlyphs_.size());
        while (fitting > 0 && runPositions_[size_t(fitting - 1)].x() +
                                      advances_[text.at(fitting - 1).unicode()] + ellipsisWidth_ >
                                  room.width())
            --fitting;
        runGlyphs_.resize(size_t(fitting));
        runPositions_.resize(size_t(fitting));
        x = fitting > 0 ? runPositions_.back().x() + advances_[text.at(fitting - 1).unicode()] : 0;
        for (const quint32 glyph : ellipsis_) {
            runGlyphs_.push_back(glyph);
            runPositions_.emplace_back(x, 0);
            x += ellipsisWidth_ / qreal(ellipsis_.size());
        }
    }
    if (runGlyphs_.empty())
        return true;
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setRawData(runGlyphs_.data(), runPositions_.data(), int(runGlyphs_.size()));
    // Where a single line drawn in `room` would sit.
    const qreal left = alignment & Qt::AlignRight ? room.x() + room.width() - x : room.x();
    const qreal baseline =
        room.y() + (room.height() - (metrics_.ascent() + metrics_.descent())) / 2 + metrics_.ascent();
    painter.drawGlyphRun(QPointF(left, baseline), run);
    return true;
}

void CellTexts::drawOther(QPainter& painter, const QRect& room, const QString& text,
                          Qt::Alignment alignment) {
    const std::pair<int, QString> key(room.width(), text);
    auto at = laidOut_.find(key);
    if (at == laidOut_.end()) {
        if (laidOut_.size() >= kMostLaidOut)
            laidOut_.clear();
        QString shown = text;
        if (qRound(metrics_.horizontalAdvance(text)) > room.width())
            shown = metrics_.elidedText(text, Qt::ElideRight, room.width());
        QStaticText laid(shown);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), font_);
        at = laidOut_.insert(key, laid);
    }
    const QSizeF size = at->size();
    const qreal left = alignment & Qt::AlignRight ? room.x() + room.width() - size.width() : room.x();
    painter.drawStaticText(QPointF(left, room.y() + (room.height() - size.height()) / 2), *at);
}
