// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/cell_texts.h"

#include "traffic/pixel_row.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace {

// Texts other than ASCII kept laid out, at most: enough for every verdict in every column width
// a session sees, small enough to be nothing in memory. Past it they are laid out afresh.
constexpr qsizetype kMostLaidOut = 512;
// Pictures of a generation: with the generation before, a few MiB at most.
constexpr qsizetype kPicturesAGeneration = 48;
// Glyph pictures: a slot for each character of ASCII and the ellipsis, at each 64th of a pixel.
constexpr size_t kGlyphSlots = 128;
constexpr size_t kFractions = 64;
// Glyph pictures kept, at most: the hexadecimal figures at every fraction in a few colours are
// some 4,000 (about 2 MiB).
constexpr size_t kMostGlyphPictures = 8192;
constexpr size_t kMostGlyphSets = 8;
// Glyphs blended where they meet, drawn together, at most: more is drawn by Qt.
constexpr size_t kMostClustered = 16;
// Columns of background kept after a glyph's ink: the gap to the next glyph copied with it.
constexpr int kTrail = 6;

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
    ellipsisSlots_.assign(ellipsis_.size(), ellipsis_.size() == 1 ? char16_t(0x7F) : char16_t(u'.'));
}

void CellTexts::draw(QPainter& painter, const Cell& cell, const QString& text, Qt::Alignment alignment,
                     qsizetype recurring) {
    if (recurring >= text.size()) {
        drawPicture(painter, cell, text, alignment);
        return;
    }
    // The head from its picture, the rest after it where it would have been: only where the whole
    // is left aligned and fits, for the head's picture to be the same whatever follows it.
    if (recurring > 0 && !(alignment & Qt::AlignRight) && layOutAscii(text, cell.room.width()) &&
        !runElided_) {
        drawPicture(painter, cell, text.left(recurring), alignment);
        layOutAscii(text, cell.room.width()); // again: the picture, when new, was drawn with the same
        drawRun(painter, cell.room, alignment, size_t(recurring));
        return;
    }
    drawDirect(painter, cell.room, text, alignment);
}

qreal CellTexts::width(const QString& text) const {
    qreal x = 0;
    for (const QChar c : text) {
        const char16_t unicode = c.unicode();
        if (!raw_.isValid() || unicode >= 128 || glyphs_[unicode] == 0)
            return metrics_.horizontalAdvance(text);
        x += advances_[unicode];
    }
    return x;
}

bool CellTexts::layOutAscii(const QString& text, int width) {
    if (!raw_.isValid())
        return false;
    runGlyphs_.clear();
    runSlots_.clear();
    runPositions_.clear();
    runElided_ = false;
    qreal x = 0;
    bool overflows = false;
    for (const QChar c : text) {
        const char16_t unicode = c.unicode();
        if (unicode >= 128 || glyphs_[unicode] == 0)
            return false;
        runGlyphs_.push_back(glyphs_[unicode]);
        runSlots_.push_back(unicode);
        runPositions_.emplace_back(x, 0);
        x += advances_[unicode];
        // Measured as the font's metrics measure a text: whole pixels. What lies past the room
        // is never drawn: a long reply is not laid out further.
        if (qRound(x) > width) {
            overflows = true;
            break;
        }
    }
    if (overflows) {
        // As many characters as leave room for the ellipsis after them.
        runElided_ = true;
        qsizetype fitting = qsizetype(runGlyphs_.size());
        while (fitting > 0 && runPositions_[size_t(fitting - 1)].x() +
                                      advances_[text.at(fitting - 1).unicode()] + ellipsisWidth_ >
                                  width)
            --fitting;
        runGlyphs_.resize(size_t(fitting));
        runSlots_.resize(size_t(fitting));
        runPositions_.resize(size_t(fitting));
        x = fitting > 0 ? runPositions_.back().x() + advances_[text.at(fitting - 1).unicode()] : 0;
        // Not even the ellipsis fits: nothing, as Qt draws then.
        const size_t ellipsis = ellipsisWidth_ > width ? 0 : ellipsis_.size();
        for (size_t i = 0; i < ellipsis; ++i) {
            runGlyphs_.push_back(ellipsis_[i]);
            runSlots_.push_back(ellipsisSlots_[i]);
            runPositions_.emplace_back(x, 0);
            x += ellipsisWidth_ / qreal(ellipsis_.size());
        }
    }
    runWidth_ = x;
    return true;
}

void CellTexts::drawRun(QPainter& painter, const QRect& room, Qt::Alignment alignment, size_t from,
                        std::optional<qreal> baseline) {
    if (from >= runGlyphs_.size())
        return;
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setRawData(runGlyphs_.data() + from, runPositions_.data() + from, int(runGlyphs_.size() - from));
    // Where a single line drawn in `room` would sit.
    const qreal left = alignment & Qt::AlignRight ? room.x() + room.width() - runWidth_ : room.x();
    if (!baseline)
        baseline = baselineIn(room);
    painter.drawGlyphRun(QPointF(left, room.y() + *baseline), run);
}

qreal CellTexts::baselineIn(const QRect& room) const {
    return (room.height() - (metrics_.ascent() + metrics_.descent())) / 2 + metrics_.ascent();
}

void CellTexts::drawDirect(QPainter& painter, const QRect& room, const QString& text,
                           Qt::Alignment alignment) {
    if (layOutAscii(text, room.width()))
        drawRun(painter, room, alignment);
    else
        drawOther(painter, room, text, alignment);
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

void CellTexts::drawPicture(QPainter& painter, const Cell& cell, const QString& text,
                            Qt::Alignment alignment) {
    const Picture& shown =
        picture(painter.pen().color(), painter.device()->devicePixelRatioF(), cell, text, alignment);
    painter.drawImage(cell.bounds.topLeft() + shown.at, shown.image);
}

const CellTexts::Picture& CellTexts::picture(const QColor& pen, qreal ratio, const Cell& cell,
                                             const QString& text, Qt::Alignment alignment, qreal left,
                                             std::optional<qreal> baseline) {
    const QPoint roomAt = cell.room.topLeft() - cell.bounds.topLeft();
    const PictureKey key{text,
                         cell.bounds.size(),
                         QPoint(roomAt.x() * 64 + qRound(left * 64),
                                (roomAt.y() + (baseline ? 1 + qRound(*baseline * 64) : 0)) * 64),
                         cell.room.width(),
                         int(alignment),
                         pen.rgba(),
                         cell.background.rgba(),
                         ratio};
    auto at = pictures_.find(key);
    if (at != pictures_.end())
        return *at;
    Picture made;
    if (const auto older = olderPictures_.find(key); older != olderPictures_.end()) {
        made = *older;
    } else {
        made.image = QImage(cell.bounds.size() * ratio, QImage::Format_RGB32);
        made.image.setDevicePixelRatio(ratio);
        QPainter inside(&made.image);
        inside.fillRect(QRect(QPoint(0, 0), cell.bounds.size()), cell.background);
        inside.setFont(font_);
        inside.setPen(pen);
        inside.translate(left, 0);
        const QRect room = cell.room.translated(-cell.bounds.topLeft());
        if (baseline) {
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), font_);
            inside.drawStaticText(QPointF(room.x(), room.y() + *baseline - extentOf(text).ascent), laid);
        } else {
            drawDirect(inside, room, text, alignment);
        }
        inside.end();
        crop(made, cell.background);
    }
    if (pictures_.size() >= kPicturesAGeneration) {
        olderPictures_ = std::move(pictures_);
        pictures_ = {};
    }
    return *pictures_.insert(key, made);
}

void CellTexts::crop(Picture& picture, const QColor& background) {
    // The columns with ink alone: the rest of the cell is the background already, and copying it
    // again was most of the cost of a picture.
    const QImage& image = picture.image;
    if (image.devicePixelRatio() != 1 || image.isNull())
        return;
    const QRgb blank = background.rgb();
    const auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] != blank)
                return true;
        return false;
    };
    int first = 0;
    while (first < image.width() && !inked(first))
        ++first;
    int last = image.width() - 1;
    while (last > first && !inked(last))
        --last;
    picture.at = QPoint(first, 0);
    picture.image = first > last ? QImage() : image.copy(first, 0, last - first + 1, image.height());
}

const CellTexts::Extent& CellTexts::extentOf(const QString& words) {
    if (const auto at = extents_.find(words); at != extents_.end())
        return *at;
    if (extents_.size() >= kMostLaidOut)
        extents_.clear();
    QTextLayout layout(words, font_);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return *extents_.insert(words, {line.naturalTextWidth(), line.ascent(), line.descent()});
}

std::optional<qreal> CellTexts::layOutWords(const Cell& cell, const QString& text) {
    // The text's pieces: runs of ASCII and runs of anything else.
    pieces_.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool ascii = c < 128 && glyphs_[c] != 0;
        if (pieces_.empty() || pieces_.back().ascii != ascii)
            pieces_.push_back({i, 0, ascii});
        ++pieces_.back().length;
    }
    // As a whole line of the text would be placed: centred, on one baseline.
    qreal width = 0;
    qreal ascent = metrics_.ascent();
    qreal descent = metrics_.descent();
    for (const Piece& piece : pieces_) {
        if (piece.ascii) {
            for (qsizetype i = piece.from; i < piece.from + piece.length; ++i)
                width += advances_[text.at(i).unicode()];
        } else {
            const Extent& extent = extentOf(text.mid(piece.from, piece.length));
            width += extent.width;
            ascent = std::max(ascent, extent.ascent);
            descent = std::max(descent, extent.descent);
        }
    }
    if (!raw_.isValid() || qRound(width) > cell.room.width())
        return {};
    return (cell.room.height() - (ascent + descent)) / 2 + ascent;
}

void CellTexts::layOutAsciiAt(const QString& ascii, const Cell& cell, qreal x) {
    layOutAscii(ascii, cell.room.width());
    for (QPointF& position : runPositions_)
        position.rx() += x;
    runWidth_ += x;
}

template <typename Ascii, typename Words>
bool CellTexts::eachPiece(const Cell& cell, const QString& text, Ascii ascii, Words words) {
    const std::optional<qreal> baseline = layOutWords(cell, text);
    if (!baseline)
        return false;
    qreal x = 0; // from the room's left
    for (const Piece& piece : pieces_) {
        const QString part = text.mid(piece.from, piece.length);
        if (piece.ascii) {
            layOutAsciiAt(part, cell, x);
            if (!ascii(*baseline))
                return false;
            x = runWidth_;
        } else {
            // The picture whole pixels along, the words inside it the fraction left, cut at its
            // left there.
            const int whole = int(std::floor(x));
            words(part, whole, x - whole, *baseline);
            x += extentOf(part).width;
        }
    }
    return true;
}

bool CellTexts::composeWords(PixelRow& row, const Cell& cell, const QString& text, const QColor& pen) {
    return eachPiece(
        cell, text, [&](qreal baseline) { return composeGlyphs(row, cell, Qt::AlignLeft, pen, 0, baseline); },
        [&](const QString& words, int whole, qreal fraction, qreal baseline) {
            const Picture& shown = picture(pen, 1, cell, words, Qt::AlignLeft, fraction, baseline);
            if (shown.image.isNull())
                return;
            held_.push_back(shown.image);
            const QImage& image = held_.back();
            const int from = cell.room.left() + whole;
            const int left = cell.bounds.left() + whole + shown.at.x();
            const int skip = std::max(0, from - left);
            const int width = std::min(image.width(), cell.bounds.right() + 1 - left) - skip;
            row.copy(left + skip, width, reinterpret_cast<const QRgb*>(image.constScanLine(0)) + skip,
                     image.bytesPerLine() / 4);
        });
}

bool CellTexts::drawWords(QPainter& painter, const Cell& cell, const QString& text) {
    return eachPiece(
        cell, text,
        [&](qreal baseline) {
            drawRun(painter, cell.room, Qt::AlignLeft, 0, baseline);
            return true;
        },
        [&](const QString& words, int whole, qreal fraction, qreal baseline) {
            const Picture& shown = picture(painter.pen().color(), painter.device()->devicePixelRatioF(), cell,
                                           words, Qt::AlignLeft, fraction, baseline);
            painter.save();
            painter.setClipRect(QRect(cell.room.left() + whole, cell.bounds.top(),
                                      cell.bounds.right() - cell.room.left() - whole + 1,
                                      cell.bounds.height()),
                                Qt::IntersectClip);
            painter.drawImage(cell.bounds.topLeft() + QPoint(whole, 0) + shown.at, shown.image);
            painter.restore();
        });
}

void CellTexts::compose(PixelRow& row, const Cell& cell, const QString& text, Qt::Alignment alignment,
                        const QColor& pen, qsizetype recurring) {
    if (recurring >= text.size()) {
        composePicture(row, cell, text, alignment, pen);
        return;
    }
    if (layOutAscii(text, cell.room.width())) {
        size_t from = 0;
        // As draw() has it: a head that recurs from its picture, where the whole is left aligned
        // and fits.
        if (recurring > 0 && !(alignment & Qt::AlignRight) && !runElided_) {
            composePicture(row, cell, text.left(recurring), alignment, pen);
            layOutAscii(text, cell.room.width()); // again: a new picture lays its own out
            from = size_t(recurring);
        }
        if (composeGlyphs(row, cell, alignment, pen, from))
            return;
    }
    // Anything else drawn by Qt, in a picture of the whole cell kept for this paint only; it lies
    // over what was added of the cell before.
    QImage image(cell.bounds.size(), QImage::Format_RGB32);
    image.fill(cell.background);
    {
        QPainter inside(&image);
        inside.setFont(font_);
        inside.setPen(pen);
        const QRect bounds(QPoint(0, 0), cell.bounds.size());
        draw(inside, {bounds, cell.room.translated(-cell.bounds.topLeft()), cell.background}, text, alignment,
             recurring);
    }
    held_.push_back(image);
    row.copy(cell.bounds.left(), image.width(), reinterpret_cast<const QRgb*>(image.constScanLine(0)),
             image.bytesPerLine() / 4);
}

void CellTexts::composePicture(PixelRow& row, const Cell& cell, const QString& text, Qt::Alignment alignment,
                               const QColor& pen) {
    const Picture& shown = picture(pen, 1, cell, text, alignment);
    if (shown.image.isNull())
        return;
    // Kept for the row, whatever this cache lets go of before it is written.
    held_.push_back(shown.image);
    const QImage& image = held_.back();
    row.copy(cell.bounds.left() + shown.at.x(), image.width(),
             reinterpret_cast<const QRgb*>(image.constScanLine(0)), image.bytesPerLine() / 4);
}

bool CellTexts::composeGlyphs(PixelRow& row, const Cell& cell, Qt::Alignment alignment, const QColor& pen,
                              size_t from, std::optional<qreal> baseline) {
    const QRect& room = cell.room;
    const qreal left = alignment & Qt::AlignRight ? room.x() + room.width() - runWidth_ : room.x();
    GlyphSet& set = glyphSet(pen, cell, room.y() - cell.bounds.y() + baseline.value_or(baselineIn(room)));
    laid_.clear();
    for (size_t i = from; i < runGlyphs_.size(); ++i) {
        // As the painter places it: the same sum, in 64ths of a pixel.
        const qreal at = (left + runPositions_[i].x()) * 64;
        if (at != std::floor(at) || std::abs(at) > 1e9)
            return false;
        const qint64 sixtyFourths = qint64(at);
        const GlyphPicture& alone = glyphPicture(set, runSlots_[i], int(sixtyFourths & 63));
        laid_.push_back({sixtyFourths, runSlots_[i], int(sixtyFourths >> 6) + alone.left, alone.width});
    }
    // Glyphs whose ink shares a column are blended where they meet: such a cluster is drawn whole
    // into a picture of its own. Each picture then lies beside the next one.
    placed_.clear();
    for (size_t i = 0; i < laid_.size();) {
        if (laid_[i].inkWidth == 0) {
            ++i;
            continue;
        }
        int inkEnd = laid_[i].inkLeft + laid_[i].inkWidth;
        size_t end = i + 1;
        for (; end < laid_.size(); ++end) {
            if (laid_[end].inkWidth == 0)
                continue;
            if (laid_[end].inkLeft >= inkEnd)
                break;
            inkEnd = std::max(inkEnd, laid_[end].inkLeft + laid_[end].inkWidth);
        }
        while (end > i + 1 && laid_[end - 1].inkWidth == 0)
            --end;
        const int whole = int(laid_[i].at >> 6);
        const GlyphPicture* picture = nullptr;
        if (end == i + 1) {
            picture = &glyphPicture(set, laid_[i].slot, int(laid_[i].at & 63));
        } else {
            if (end - i > kMostClustered)
                return false;
            std::u16string key(1, char16_t(laid_[i].at & 63));
            for (size_t k = i; k < end; ++k)
                key += laid_[k].slot;
            picture = &clusterPicture(set, key, i, end);
        }
        placed_.push_back({whole + picture->left, picture->width, picture->stride, picture->pixels.data()});
        i = end;
    }
    // Each with as much of the background after it as its picture holds, up to the next; placed in
    // the row already, as the room is.
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& glyph = placed_[i];
        const int room = i + 1 < placed_.size() ? placed_[i + 1].x - glyph.x : glyph.width;
        row.copy(glyph.x, std::min(glyph.stride, room), glyph.pixels, glyph.stride);
    }
    return true;
}

CellTexts::GlyphSet& CellTexts::glyphSet(const QColor& pen, const Cell& cell, qreal baseline) {
    for (GlyphSet& set : glyphSets_)
        if (set.pen == pen.rgba() && set.background == cell.background.rgba() &&
            set.height == cell.bounds.height() && set.baseline == baseline)
            return set;
    // More colours than a table shows: room is made at the next settle().
    GlyphSet& set = glyphSets_.emplace_back();
    set.pen = pen.rgba();
    set.background = cell.background.rgba();
    set.height = cell.bounds.height();
    set.baseline = baseline;
    set.indexes.assign(kGlyphSlots * kFractions, -1);
    return set;
}

const CellTexts::GlyphPicture& CellTexts::glyphPicture(GlyphSet& set, char16_t slot, int sixtyFourths) {
    qint32& index = set.indexes[slot * kFractions + size_t(sixtyFourths)];
    if (index < 0) {
        const quint32 glyph = slot == 0x7F ? ellipsis_.front() : glyphs_[slot];
        index = qint32(set.pictures.size());
        set.pictures.push_back(drawnAlone(set, {&glyph, 1}, {&sixtyFourths, 1}));
    }
    return set.pictures[size_t(index)];
}

const CellTexts::GlyphPicture& CellTexts::clusterPicture(GlyphSet& set, const std::u16string& key,
                                                         size_t from, size_t to) {
    auto at = set.clusters.find(key);
    if (at == set.clusters.end()) {
        std::vector<quint32> glyphs;
        std::vector<int> places; // from the first's whole pixel, in 64ths
        for (size_t k = from; k < to; ++k) {
            glyphs.push_back(laid_[k].slot == 0x7F ? ellipsis_.front() : glyphs_[laid_[k].slot]);
            places.push_back(int(laid_[k].at - (laid_[from].at >> 6) * 64));
        }
        at = set.clusters.emplace(key, drawnAlone(set, glyphs, places)).first;
    }
    return at->second;
}

CellTexts::GlyphPicture CellTexts::drawnAlone(const GlyphSet& set, std::span<const quint32> glyphs,
                                              std::span<const int> places) {
    // Drawn as drawRun() draws them, a margin to the left for ink left of the origin.
    QRectF ink;
    for (size_t k = 0; k < glyphs.size(); ++k)
        ink |= raw_.boundingRect(glyphs[k]).translated(places[k] / 64.0, 0);
    const int margin = 2 + int(std::ceil(std::max<qreal>(0, -ink.left())));
    const QSize size(margin + int(std::ceil(std::max<qreal>(ink.right(), 0))) + 3 + kTrail, set.height);
    std::vector<QPointF> positions;
    for (const int place : places)
        positions.emplace_back(place / 64.0, 0);
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setRawData(glyphs.data(), positions.data(), int(glyphs.size()));
    const QPointF origin(margin, set.baseline);
    const QColor pen = QColor::fromRgba(set.pen);
    // Which columns they ink: from their coverage alone, so that a faint edge that happens to
    // look as the background still counts.
    QImage coverage(size, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgba(set.background));
    for (QImage* target : {&coverage, &image}) {
        QPainter inside(target);
        inside.setPen(pen);
        inside.drawGlyphRun(origin, run);
    }
    int first = size.width(), last = -1;
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    }
    GlyphPicture made;
    if (last < first)
        return made;
    made.left = first - margin;
    made.width = last - first + 1;
    made.stride = std::min(made.width + kTrail, size.width() - first); // the background after the ink too
    made.pixels.reserve(size_t(made.stride * size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + first;
        made.pixels.insert(made.pixels.end(), line, line + made.stride);
    }
    return made;
}

void CellTexts::settle() {
    held_.clear();
    size_t pictures = 0;
    for (const GlyphSet& set : glyphSets_)
        pictures += set.pictures.size();
    for (const GlyphSet& set : glyphSets_)
        pictures += set.clusters.size();
    if (pictures > kMostGlyphPictures || glyphSets_.size() > kMostGlyphSets)
        glyphSets_.clear();
}
