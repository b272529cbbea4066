// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/group_box.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The application's style, with the places of a group box's parts remembered. Everything
// else, and every place asked for the first time, is the application's style's own answer.
class GroupBoxPlaces : public QProxyStyle {
public:
    explicit GroupBoxPlaces(QStyle* base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const auto found = std::find_if(places_.cbegin(), places_.cend(), [&](const Place& place) {
            return place.part == part && place.widget == widget && place.matches(*box);
        });
        if (found != places_.cend())
            return found->rect;
        const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (places_.size() >= kKept)
            places_.erase(places_.begin());
        places_.push_back({part, widget, *box, rect});
        return rect;
    }

private:
    // Everything of the option a place can depend on.
    struct Place {
        SubControl part;
        const QWidget* widget;
        QStyleOptionGroupBox option;
        QRect rect;

        bool matches(const QStyleOptionGroupBox& other) const {
            return option.rect == other.rect && option.text == other.text &&
                   option.fontMetrics == other.fontMetrics && option.direction == other.direction &&
                   option.state == other.state && option.subControls == other.subControls &&
                   option.activeSubControls == other.activeSubControls &&
                   option.textAlignment == other.textAlignment && option.features == other.features &&
                   option.lineWidth == other.lineWidth && option.midLineWidth == other.midLineWidth &&
                   option.palette == other.palette;
        }
    };
    // A few parts of each of the window's group boxes, in two window states.
    static constexpr std::size_t kKept = 128;
    mutable std::vector<Place> places_;
};

QStyle* groupBoxStyle() {
    // One per application style: a style of the same kind, since a proxy owns its base.
    static QPointer<QStyle> style;
    static QString styleName;
    const QString name = QApplication::style()->name();
    if (!style || styleName != name) {
        QStyle* base = QStyleFactory::create(name);
        if (!base)
            return nullptr;
        style = new GroupBoxPlaces(base);
        style->setParent(qApp);
        styleName = name;
    }
    return style;
}

// The pixels in which two images of one size differ, as a region in device pixels: runs of one
// row, rows with the same runs merged into one band.
QRegion differingPixels(const QImage& a, const QImage& b) {
    QVector<QRect> rects;
    QVector<QRect> band;
    QVector<QRect> row;
    const auto sameRuns = [&] {
        return band.size() == row.size() &&
               std::equal(row.cbegin(), row.cend(), band.cbegin(), [](const QRect& r, const QRect& s) {
                   return r.left() == s.left() && r.right() == s.right();
               });
    };
    for (int y = 0; y < a.height(); ++y) {
        row.clear();
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width();) {
            if (lineA[x] == lineB[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < a.width() && lineA[x] != lineB[x])
                ++x;
            row += QRect(start, y, x - start, 1);
        }
        if (!band.isEmpty() && sameRuns()) {
            for (QRect& rect : band)
                rect.setBottom(y);
            continue;
        }
        rects += band;
        band = row;
    }
    rects += band;
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

} // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    if (QStyle* style = groupBoxStyle())
        setStyle(style);
}

GroupBox::Looks GroupBox::looks() const {
    return {size(), title(), isFlat(), isCheckable(), isChecked(), alignment(), devicePixelRatioF()};
}

void GroupBox::paintEvent(QPaintEvent* event) {
    // As QGroupBox::paintEvent, less the title where the repaint does not reach it.
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const bool known = titleKnown_ && titleLooks_ == looks();
    if (forced_ == Paint::WithoutTitle ||
        (forced_ == Paint::Dirty && known && !event->region().intersects(titlePixels_)))
        option.subControls &= ~QStyle::SC_GroupBoxLabel;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
    if (!known && forced_ == Paint::Dirty && !findPosted_) {
        // Found outside a paint: drawing the box into an image from inside its own paint would
        // disturb the painter of the repaint. Until then every repaint draws the title.
        findPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            findPosted_ = false;
            findTitlePixels();
        });
    }
}

void GroupBox::findTitlePixels() {
    // Around the title's place, with a line's height to spare on every side for glyphs that
    // reach out of it; the rest of the box is frame alone.
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect place = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    const QRect area =
        place.adjusted(-place.height(), -place.height(), place.height(), place.height()) & rect();
    const qreal ratio = devicePixelRatioF();
    const auto drawn = [&](Paint paint) {
        QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // The box alone, as a repaint draws it: no parent background, no children.
        forced_ = paint;
        render(&image, QPoint(), QRegion(area), RenderFlags());
        forced_ = Paint::Dirty;
        return image;
    };
    // A pixel the title leaves wholly transparent over a transparent ground is one it leaves
    // unchanged over any ground.
    const QRegion pixels =
        area.isEmpty() ? QRegion() : differingPixels(drawn(Paint::Whole), drawn(Paint::WithoutTitle));
    titlePixels_ = QRegion();
    if (ratio == 1.0) {
        titlePixels_ = pixels;
    } else {
        // Each device pixel to every logical pixel it touches, and one more around it.
        for (const QRect& rect : pixels) {
            const QPoint topLeft(int(std::floor(rect.left() / ratio)) - 1,
                                 int(std::floor(rect.top() / ratio)) - 1);
            const QPoint bottomRight(int(std::ceil((rect.right() + 1) / ratio)),
                                     int(std::ceil((rect.bottom() + 1) / ratio)));
            titlePixels_ += QRect(topLeft, bottomRight);
        }
    }
    titlePixels_.translate(area.topLeft());
    titleLooks_ = looks();
    titleKnown_ = true;
}

void GroupBox::forgetTitlePixels() {
    titleKnown_ = false;
    titlePixels_ = QRegion();
}

void GroupBox::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ActivationChange:
        forgetTitlePixels();
        break;
    default:
        break;
    }
    QGroupBox::changeEvent(event);
}

void GroupBox::resizeEvent(QResizeEvent* event) {
    forgetTitlePixels();
    QGroupBox::resizeEvent(event);
}
