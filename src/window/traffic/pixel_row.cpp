// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/pixel_row.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

namespace {

// Spans are short (a glyph is a handful of pixels): four pixels a move rather than a library call
// or a pixel a store.
void copyPixels(QRgb* to, const QRgb* from, int count) {
    if (count >= 32) {
        std::memcpy(to, from, size_t(count) * sizeof(QRgb));
        return;
    }
    for (; count >= 4; count -= 4, to += 4, from += 4)
        std::memcpy(to, from, 4 * sizeof(QRgb));
    for (; count > 0; --count)
        *to++ = *from++;
}

void fillPixels(QRgb* to, QRgb colour, int count) {
    const QRgb four[4] = {colour, colour, colour, colour};
    for (; count >= 4; count -= 4, to += 4)
        std::memcpy(to, four, sizeof four);
    for (; count > 0; --count)
        *to++ = colour;
}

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
    if (painter.device() && painter.device()->devicePixelRatioF() != 1)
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
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const qsizetype down = y - at.y();
        for (const Span& piece : pieces_) {
            QRgb* to = line + piece.x;
            if (piece.pixels)
                copyPixels(to, piece.pixels + down * piece.stride, piece.width);
            else
                fillPixels(to, piece.colour, piece.width);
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
