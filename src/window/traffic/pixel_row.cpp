// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/pixel_row.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

namespace {

// Spans are short (a glyph is a handful of pixels), and a span is written down all the row's lines
// with the same moves: `Moves` of four pixels each, the last where the span ends, for widths of
// 4 (Moves - 1) + 1 to 4 Moves.
template <int Moves>
void copyLines(QRgb* to, qsizetype down, const QRgb* from, qsizetype stride, int width, int lines) {
    for (int y = 0; y < lines; ++y, to += down, from += stride) {
        for (int move = 0; move < Moves - 1; ++move)
            std::memcpy(to + 4 * move, from + 4 * move, 4 * sizeof(QRgb));
        std::memcpy(to + width - 4, from + width - 4, 4 * sizeof(QRgb));
    }
}

// `width` pixels from `from` down `lines` lines, `stride` pixels a line there (0: the same line).
void copyDown(QRgb* to, qsizetype down, const QRgb* from, qsizetype stride, int width, int lines) {
    switch ((width + 3) / 4) {
    case 0:
        return;
    case 1:
        for (int y = 0; y < lines; ++y, to += down, from += stride)
            for (int x = 0; x < width; ++x)
                to[x] = from[x];
        return;
    case 2:
        return copyLines<2>(to, down, from, stride, width, lines);
    case 3:
        return copyLines<3>(to, down, from, stride, width, lines);
    case 4:
        return copyLines<4>(to, down, from, stride, width, lines);
    case 5:
        return copyLines<5>(to, down, from, stride, width, lines);
    case 6:
        return copyLines<6>(to, down, from, stride, width, lines);
    default:
        for (int y = 0; y < lines; ++y, to += down, from += stride)
            std::memcpy(to, from, size_t(width) * sizeof(QRgb));
    }
}

constexpr int kShortFill = 24;

} // namespace

PixelRow::Span PixelRow::Span::part(int from, int to) const {
    return {from, to - from, pixels ? pixels + (from - x) : nullptr, stride, colour};
}

void PixelRow::start(QRgb background, int height) {
    spans_.clear();
    background_ = background;
    height_ = height;
}

void PixelRow::fill(int x, int width, QRgb colour) {
    add({x, width, nullptr, 0, colour});
}

void PixelRow::copy(int x, int width, const QRgb* pixels, qsizetype stride) {
    add({x, width, pixels, stride, 0});
}

void PixelRow::add(const Span& span) {
    if (span.width <= 0)
        return;
    // Most spans come left to right, each after the last, or in a gap.
    if (spans_.empty() || spans_.back().end() <= span.x) {
        spans_.push_back(span);
        return;
    }
    const auto after =
        std::partition_point(spans_.begin(), spans_.end(), [&](const Span& s) { return s.end() <= span.x; });
    if (after == spans_.end() || after->x >= span.end()) {
        spans_.insert(after, span);
        return;
    }
    // Over others: what it covers of them goes.
    scratch_.assign(spans_.begin(), after);
    bool placed = false;
    for (auto s = after; s != spans_.end(); ++s) {
        if (s->x < span.x)
            scratch_.push_back(s->part(s->x, span.x));
        if (s->x >= span.end() || s->end() > span.end()) {
            if (!placed)
                scratch_.push_back(span);
            placed = true;
            scratch_.push_back(s->x >= span.end() ? *s : s->part(span.end(), s->end()));
        }
    }
    if (!placed)
        scratch_.push_back(span);
    spans_.swap(scratch_);
}

namespace {

bool writable(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image.devicePixelRatio() == 1;
    default:
        return false;
    }
}

} // namespace

std::optional<PixelRow::Device> PixelRow::deviceOf(QPainter& painter) {
    const QTransform& transform = painter.deviceTransform();
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image && transform.type() <= QTransform::TxTranslate &&
        offset == transform.map(QPointF(0, 0)) && writable(*static_cast<QImage*>(device)))
        return Device{static_cast<QImage*>(device), offset};
    // Painted into more pixels than points, by the screen or by whoever renders the widget.
    for (const QPaintDevice* into : {painter.device(), device})
        if (into && into->devicePixelRatioF() != 1)
            return {};
    return Device{};
}

void PixelRow::writeTo(QImage& image, QPoint at, const QRect& clip) const {
    const QRect rows = QRect(at, QSize(clip.right() - at.x() + 1, height_)) & clip & image.rect();
    if (rows.isEmpty())
        return;
    // The row's pieces within the clip across, gaps included, in the image's coordinates: worked
    // out once for all its lines.
    pieces_.clear();
    const int left = rows.left() - at.x();
    const int right = rows.right() + 1 - at.x(); // in the row, past the end
    const auto place = [&](const Span& piece) {
        pieces_.push_back({at.x() + piece.x, piece.width, piece.pixels, piece.stride, piece.colour});
    };
    int x = left;
    for (const Span& span : spans_) {
        if (span.end() <= x)
            continue;
        if (span.x >= right)
            break;
        if (span.x > x)
            place({x, span.x - x, nullptr, 0, background_});
        const Span shown = span.part(std::max(span.x, x), std::min(span.end(), right));
        place(shown);
        x = shown.end();
    }
    if (x < right)
        place({x, right - x, nullptr, 0, background_});
    // A piece down all the lines, then the next: its width, and so the moves a line takes, the same
    // from line to line.
    QRgb* top = reinterpret_cast<QRgb*>(image.scanLine(rows.top()));
    const qsizetype down = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int lines = rows.height();
    const qsizetype skipped = rows.top() - at.y(); // lines of the row above the clip
    for (const Span& piece : pieces_) {
        QRgb* to = top + piece.x;
        if (piece.pixels) {
            copyDown(to, down, piece.pixels + skipped * piece.stride, piece.stride, piece.width, lines);
        } else if (piece.width <= kShortFill) {
            QRgb colour[kShortFill];
            std::fill_n(colour, piece.width, piece.colour);
            copyDown(to, down, colour, 0, piece.width, lines);
        } else {
            // A wide fill once, then copied down: the library's copy moves more a store.
            std::fill_n(to, piece.width, piece.colour);
            if (lines > 1)
                copyDown(to + down, down, to, 0, piece.width, lines - 1);
        }
    }
}

void PixelRow::paint(QPainter& painter, const Device& device, QPoint at, const QRegion& clip) {
    for (const QRect& rect : clip) {
        if (device.image) {
            writeTo(*device.image, at + device.offset, rect.translated(device.offset));
            continue;
        }
        const QRect rows = QRect(at, QSize(rect.right() - at.x() + 1, height_)) & rect;
        if (rows.isEmpty())
            continue;
        if (picture_.width() < rows.width() || picture_.height() < rows.height())
            picture_ = QImage(rows.size().expandedTo(picture_.size()), QImage::Format_RGB32);
        writeTo(picture_, at - rows.topLeft(), QRect(QPoint(0, 0), rows.size()));
        painter.drawImage(rows.topLeft(), picture_, QRect(QPoint(0, 0), rows.size()));
    }
}
