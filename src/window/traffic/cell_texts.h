// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QStaticText>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class PixelRow;
class QPainter;

// Draws one line of text in a table's cell, elided at the right where too wide, without shaping
// it at every paint: ASCII (times, bytes, numbers) from glyphs and advances looked up once for
// the font, other texts (the few words of directions and verdicts) laid out once and kept.
// Kerning and ligatures are left out of the ASCII, which a table's texts do not need.
// What recurs from row to row (a direction, a verdict, the date and time to the minute) is drawn
// once into a picture of the cell and copied from then on: blending glyphs is most of the cost
// of a row.
class CellTexts {
public:
    explicit CellTexts(const QFont& font);
    const QFont& font() const { return font_; }

    struct Cell {
        QRect bounds;      // the whole cell, its background filled
        QRect room;        // inside it, where the text goes
        QColor background; // opaque
    };
    // `text` in the cell's room in the painter's pen, centred vertically, left or right as
    // `alignment` says. Its first `recurring` characters are likely in other rows too (all of it
    // where `recurring` is its length or more; a head only where it is left aligned).
    void draw(QPainter& painter, const Cell& cell, const QString& text, Qt::Alignment alignment,
              qsizetype recurring = 0);

    // The same pixels as draw(), as spans of a row of pixels (the cell's top at the row's) rather
    // than through a painter: ASCII from pictures of its glyphs, each kept at every fraction of a
    // pixel it is drawn at. What the row copies from stays until the next settle().
    void compose(PixelRow& row, const Cell& cell, const QString& text, Qt::Alignment alignment,
                 const QColor& pen, qsizetype recurring = 0);
    // Between paints: what was kept for compose() is bounded here, never while a row uses it.
    void settle();

    // Left aligned and where the whole fits (false, and nothing drawn, where not): the words that
    // are not ASCII from pictures, the ASCII between them (numbers) from glyphs. For a count whose
    // words stay and whose figures change.
    bool drawWords(QPainter& painter, const Cell& cell, const QString& text);

    // The same as drawWords(), composed into a row of pixels as compose() does.
    bool composeWords(PixelRow& row, const Cell& cell, const QString& text, const QColor& pen);

    // The width `text` is drawn in, as draw() measures it to tell whether it fits.
    qreal width(const QString& text) const;

private:
    struct Picture {
        QImage image; // the columns of the cell with ink
        QPoint at;    // where they are in it
    };
    static void crop(Picture& picture, const QColor& background);
    // The picture of `text` drawn at `left` (a fraction of a pixel at most) in the cell's room;
    // with a baseline (from the room's top), its line there rather than centred.
    const Picture& picture(const QColor& pen, qreal ratio, const Cell& cell, const QString& text,
                           Qt::Alignment alignment, qreal left = 0, std::optional<qreal> baseline = {});
    void composePicture(PixelRow& row, const Cell& cell, const QString& text, Qt::Alignment alignment,
                        const QColor& pen);
    // The run laid out last, from `from` on, as pictures of its glyphs; false, and nothing added,
    // where two glyphs would share a column of pixels (blended, not side by side) or a glyph lies
    // between the 64ths of a pixel glyphs are placed at.
    bool composeGlyphs(PixelRow& row, const Cell& cell, Qt::Alignment alignment, const QColor& pen,
                       size_t from, std::optional<qreal> baseline = {});
    // A line of words and figures as drawWords() places it: into pieces_, and its baseline from
    // the room's top; none where it does not fit.
    std::optional<qreal> layOutWords(const Cell& cell, const QString& text);
    // The pieces of a line of words and figures in turn: `ascii(baseline)` with the ASCII laid out
    // (false: stop, and false), `words(words, whole, fraction, baseline)` for the rest, `whole`
    // pixels and a fraction from the room's left.
    template <typename Ascii, typename Words>
    bool eachPiece(const Cell& cell, const QString& text, Ascii ascii, Words words);
    // ASCII laid out from `x` on in the room.
    void layOutAsciiAt(const QString& ascii, const Cell& cell, qreal x);
    struct Piece {
        qsizetype from = 0;
        qsizetype length = 0;
        bool ascii = false;
    };
    std::vector<Piece> pieces_;
    qreal baselineIn(const QRect& room) const;
    // A line of words as laid out: its width, and how far its fonts reach above and below.
    struct Extent {
        qreal width = 0;
        qreal ascent = 0;
        qreal descent = 0;
    };
    const Extent& extentOf(const QString& words);

    // The glyphs and their places from x = 0 into run*, elided to `width`; false where the text
    // up to where it is cut is not all ASCII the font has.
    bool layOutAscii(const QString& text, int width);
    void drawRun(QPainter& painter, const QRect& room, Qt::Alignment alignment, size_t from = 0,
                 std::optional<qreal> baseline = {});
    void drawDirect(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment);
    void drawOther(QPainter& painter, const QRect& room, const QString& text, Qt::Alignment alignment);
    void drawPicture(QPainter& painter, const Cell& cell, const QString& text, Qt::Alignment alignment);

    QFont font_;
    QFontMetricsF metrics_;
    QRawFont raw_;
    std::array<quint32, 128> glyphs_{}; // 0 where the font has none: such text is drawn as other
    std::array<qreal, 128> advances_{};
    std::vector<quint32> ellipsis_; // "…", or "..." where the font lacks it
    qreal ellipsisWidth_ = 0;
    std::vector<char16_t> ellipsisSlots_; // as runSlots_ has them
    std::vector<quint32> runGlyphs_;      // reused from cell to cell
    std::vector<char16_t> runSlots_;      // each glyph's character, 0x7F for an ellipsis of its own
    std::vector<QPointF> runPositions_;
    qreal runWidth_ = 0;
    bool runElided_ = false;
    // Keyed by the room's width too: the same words elide differently in narrower columns.
    QHash<std::pair<int, QString>, QStaticText> laidOut_;

    struct PictureKey {
        QString text;
        QSize size;
        QPoint roomAt; // the room's place in the cell, in 64ths of a pixel across
        int roomWidth = 0;
        int alignment = 0;
        QRgb pen = 0;
        QRgb background = 0;
        qreal pixelRatio = 1;
        bool operator==(const PictureKey&) const = default;
    };
    friend size_t qHash(const PictureKey& key, size_t seed) {
        return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.roomAt.x(), key.roomAt.y(),
                          key.roomWidth, key.alignment, key.pen, key.background);
    }
    // Pictures used lately: those of this generation, and of the one before, which are moved on
    // when used again; the older ones go. Bounded however many texts recur.
    QHash<QString, Extent> extents_;
    QHash<PictureKey, Picture> pictures_;
    QHash<PictureKey, Picture> olderPictures_;

    // Glyphs drawn together at fractions of a pixel across: the columns they ink and a few of
    // background after them.
    struct GlyphPicture {
        int left = 0;   // of the first inked column, from the first glyph's whole pixel
        int width = 0;  // inked columns; none for a blank
        int stride = 0; // columns kept a line
        std::vector<QRgb> pixels;
    };
    // The glyph pictures of a colour, background and cell height: for a glyph alone, an index
    // into pictures by its slot (character) and 64ths, -1 until drawn; glyphs blended where they
    // meet by their slots and the first's 64ths.
    struct GlyphSet {
        QRgb pen = 0;
        QRgb background = 0;
        int height = 0;
        qreal baseline = 0; // from the cell's top, as drawRun() places it
        std::vector<qint32> indexes;
        std::vector<GlyphPicture> pictures;
        std::unordered_map<std::u16string, GlyphPicture> clusters;
    };
    GlyphSet& glyphSet(const QColor& pen, const Cell& cell, qreal baseline);
    const GlyphPicture& glyphPicture(GlyphSet& set, char16_t slot, int sixtyFourths);
    // Of laid_[from, to).
    const GlyphPicture& clusterPicture(GlyphSet& set, const std::u16string& key, size_t from, size_t to);
    GlyphPicture drawnAlone(const GlyphSet& set, std::span<const quint32> glyphs,
                            std::span<const int> places);
    std::vector<GlyphSet> glyphSets_;
    struct Laid {
        qint64 at; // in 64ths of a pixel
        char16_t slot;
        int inkLeft;
        int inkWidth;
    };
    std::vector<Laid> laid_; // reused from cell to cell
    struct Placed {
        int x;
        int width;
        int stride;
        const QRgb* pixels; // which stay where they are however many pictures come after
    };
    std::vector<Placed> placed_;
    std::vector<QImage> held_; // pictures rows copy from in this paint
};
