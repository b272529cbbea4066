// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <optional>
#include <vector>

class QPainter;
class QRegion;

// A row of a table as spans of opaque pixels: copies of kept pictures and fills, the gaps in the
// row's background. Written out, every pixel of the row is written once, whereas painting the
// background and then each picture over it writes most of them twice and costs a painter call a
// picture. Spans added later lie over earlier ones where they meet, as painting them in that
// order would.
class PixelRow {
public:
    // An empty row of that background and height, its left at x = 0.
    void start(QRgb background, int height);
    void fill(int x, int width, QRgb colour);
    // `width` pixels of each of the row's lines from `pixels` on: the first line there, the next
    // `stride` pixels on. They must stay until the row is written.
    void copy(int x, int width, const QRgb* pixels, qsizetype stride);

    // The row's pixels in `clip` (in the image's coordinates), its top left at `at`. `image` is
    // 32 bits a pixel with opaque pixels alike in each format the row can be written into.
    void writeTo(QImage& image, QPoint at, const QRect& clip) const;

    // Where a painter's rows go: straight into the image it paints into, where rows can be written
    // into it and only whole pixels lie between; else through a picture of the row.
    struct Device {
        QImage* image = nullptr;
        QPoint offset;
    };
    // None where a pixel of the row is not a pixel there (a screen of more pixels than points).
    static std::optional<Device> deviceOf(QPainter& painter);
    // The row's pixels in `clip`, its top left at `at`, in the painter's coordinates.
    void paint(QPainter& painter, const Device& device, QPoint at, const QRegion& clip);

private:
    struct Span {
        int x = 0;
        int width = 0;
        const QRgb* pixels = nullptr; // none: a fill of `colour`
        qsizetype stride = 0;
        QRgb colour = 0;
        int end() const { return x + width; }
        Span part(int from, int to) const;
    };
    void add(const Span& span);

    std::vector<Span> spans_; // in order across, none overlapping
    std::vector<Span> scratch_;
    mutable std::vector<Span> pieces_; // of a write, reused
    QRgb background_ = 0;
    int height_ = 0;
    QImage picture_; // for paint(), reused
};
