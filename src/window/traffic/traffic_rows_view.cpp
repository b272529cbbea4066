// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/traffic_rows_view.h"

#include "module/protocol.h"
#include "traffic/cell_texts.h"
#include "traffic/traffic_log.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int kCellMargin = 4;
// Verdicts measured and kept, at most: a silence names the ms waited, which may vary.
constexpr qsizetype kMostVerdictsMeasured = 256;

// A scroll bar drawn again only when what it shows changes. Over a hundred thousand rows a batch
// of new ones moves the handle by less than a pixel, yet a scroll bar repaints at every change of
// its range or value, and repainting it cost more than drawing the rows.
class SteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Page, range and value together: a range that grows first would leave the value off the end
    // for a moment, and the arrow greyed there drawn again.
    void setAll(int pageStep, int maximum, int value) {
        settingAll_ = true;
        setPageStep(pageStep);
        setRange(0, maximum);
        setValue(value);
        settingAll_ = false;
        sliderChange(SliderValueChange);
    }

protected:
    void sliderChange(SliderChange change) override {
        if (settingAll_)
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const Look look{
            style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
        if (look == drawn_ && change != SliderOrientationChange)
            return;
        drawn_ = look;
        QScrollBar::sliderChange(change);
    }

private:
    // The handle, and the ends reached, which grey the arrows out.
    struct Look {
        QRect handle;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look drawn_;
    bool settingAll_ = false;
};

} // namespace

TrafficRowsView::TrafficRowsView(TrafficLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), log_(log), header_(new QHeaderView(Qt::Horizontal, this)),
      rowHeight_(fontMetrics().height() + 4) {
    header_->setModel(&log_);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Fixed); // sized to what they show, below
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        setRange();
        viewport()->update();
    });
    connect(header_, &QHeaderView::geometriesChanged, this, &TrafficRowsView::placeHeader);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    // Every pixel of it painted here, none filled before.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Rows dropped at the front move what is in sight: counted here, taken into account once the
    // batch is in.
    connect(&log_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (first == 0)
            removedAtFront_ += last - first + 1;
    });
    connect(&log_, &TrafficLog::changed, this, &TrafficRowsView::rowsChanged);
    connect(&log_, &QAbstractItemModel::modelReset, this, [this] {
        removedAtFront_ = 0;
        shownRows_ = log_.rowCount();
        clicked_.reset(); // numbers start afresh after a clear
        // Cleared or filtered: the verdicts are measured again as they are drawn.
        textWidths_[TrafficLog::VerdictColumn] = 0;
        fitColumns();
        showNewest();
    });
    placeHeader();
    measureTexts();
    fitColumns();
    setRange();
}

TrafficRowsView::~TrafficRowsView() {
    // The header, a child, is hidden and resized while QWidget's destructor runs, after this
    // part of the view is gone: its signals must reach nothing of it then.
    disconnect(header_, nullptr, this, nullptr);
}

int TrafficRowsView::rowsInSight() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

void TrafficRowsView::setRange() {
    settingRange_ = true;
    static_cast<SteadyScrollBar*>(verticalScrollBar())
        ->setAll(rowsInSight(), std::max(0, log_.rowCount() - rowsInSight()), first_);
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(viewport()->width());
    across->setRange(0, std::max(0, header_->length() - viewport()->width()));
    settingRange_ = false;
}

void TrafficRowsView::showNewest() {
    following_ = true;
    first_ = std::max(0, log_.rowCount() - rowsInSight());
    setRange();
    viewport()->update();
}

void TrafficRowsView::rowsChanged() {
    const int rows = log_.rowCount();
    // The row that was at the top, where it is now.
    const int kept = first_ - removedAtFront_;
    removedAtFront_ = 0;
    const bool roomBelow = shownRows_ < first_ + rowsInSight() + 1; // the last rows drawn were in sight
    shownRows_ = rows;
    first_ = following_ ? std::max(0, rows - rowsInSight()) : std::clamp(kept, 0, std::max(0, rows - 1));
    setRange();
    const int shift = first_ - kept; // rows what is drawn moves up
    if (shift > 0 && shift < rowsInSight())
        moveRows(shift); // only the rows that come into sight are drawn
    else if (shift != 0 || roomBelow)
        viewport()->update();
}

void TrafficRowsView::moveRows(int rows) {
    // Out of sight nothing moves: the whole is drawn when the window shows again.
    if (!viewport()->isVisible() || window()->isMinimized()) {
        viewport()->update();
        return;
    }
    // Whole rows move; the part row at the bottom, if any, is drawn again.
    const int whole = rowsInSight() * rowHeight_;
    const int width = viewport()->width();
    viewport()->scroll(0, -rows * rowHeight_, QRect(0, 0, width, whole));
    if (whole < viewport()->height())
        viewport()->update(QRect(0, whole, width, viewport()->height() - whole));
}

void TrafficRowsView::scrollContentsBy(int dx, int dy) {
    if (settingRange_)
        return;
    if (dx != 0) {
        header_->setOffset(horizontalScrollBar()->value());
        viewport()->scroll(dx, 0);
    }
    if (dy != 0) {
        const int value = verticalScrollBar()->value();
        const int moved = value - first_;
        first_ = value;
        following_ = value >= verticalScrollBar()->maximum();
        if (std::abs(moved) < rowsInSight())
            moveRows(moved);
        else
            viewport()->update();
    }
}

void TrafficRowsView::measureTexts() {
    texts_ = std::make_unique<CellTexts>(viewport()->font());
    const auto widthOf = [&](const QString& text) {
        return int(std::ceil(texts_->width(text))) + 2 * kCellMargin;
    };
    // Figures may differ in width: each text of figures is measured with the widest.
    QChar widest = u'0';
    for (char16_t figure = u'1'; figure <= u'9'; ++figure)
        if (texts_->width(QChar(figure)) > texts_->width(widest))
            widest = QChar(figure);
    const auto widestFigures = [&](QString text) {
        for (QChar& c : text)
            if (c.isDigit())
                c = widest;
        return text;
    };
    textWidths_.fill(0);
    textWidths_[TrafficLog::TimeColumn] = widthOf(widestFigures(trafficTimeText(0)));
    for (const TrafficDirection direction : {TrafficDirection::Request, TrafficDirection::Reply})
        textWidths_[TrafficLog::DirectionColumn] =
            std::max(textWidths_[TrafficLog::DirectionColumn],
                     widthOf(TrafficLog::cellText({.direction = direction}, TrafficLog::DirectionColumn)));
    textWidths_[TrafficLog::AddressColumn] =
        std::max(widthOf(TrafficLog::cellText({.address = kBroadcastAddress}, TrafficLog::AddressColumn)),
                 widthOf(widestFigures(QStringLiteral("000"))));
    textWidths_[TrafficLog::ReplyTimeColumn] = widthOf(widestFigures(QStringLiteral("00000")));
    verdictWidths_.clear();
}

void TrafficRowsView::fitColumns() {
    fitQueued_ = false;
    int others = 0;
    for (int column = 0; column < TrafficLog::kColumns; ++column) {
        if (column == TrafficLog::BytesColumn)
            continue;
        const int width = std::max(header_->sectionSizeHint(column), textWidths_[size_t(column)]);
        if (header_->sectionSize(column) != width)
            header_->resizeSection(column, width);
        others += width;
    }
    const int bytes =
        std::max(header_->sectionSizeHint(TrafficLog::BytesColumn), viewport()->width() - others);
    if (header_->sectionSize(TrafficLog::BytesColumn) != bytes)
        header_->resizeSection(TrafficLog::BytesColumn, bytes);
}

void TrafficRowsView::verdictDrawn(const QString& text) {
    auto at = verdictWidths_.constFind(text);
    if (at == verdictWidths_.cend()) {
        if (verdictWidths_.size() >= kMostVerdictsMeasured)
            verdictWidths_.clear();
        at = verdictWidths_.insert(text, int(std::ceil(texts_->width(text))) + 2 * kCellMargin);
    }
    int& widest = textWidths_[TrafficLog::VerdictColumn];
    if (*at <= widest)
        return;
    widest = *at;
    // Not while painting: the columns move, and all of the view is drawn again.
    if (!fitQueued_ && *at > header_->sectionSize(TrafficLog::VerdictColumn)) {
        fitQueued_ = true;
        QMetaObject::invokeMethod(this, &TrafficRowsView::fitColumns, Qt::QueuedConnection);
    }
}

void TrafficRowsView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measureTexts();
        fitColumns();
    }
}

void TrafficRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    placeHeader();
    fitColumns();
    if (following_)
        first_ = std::max(0, log_.rowCount() - rowsInSight());
    setRange();
}

void TrafficRowsView::placeHeader() {
    const int height = header_->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect inside = contentsRect();
    header_->setGeometry(inside.left(), inside.top(), viewport()->width(), height);
}

int TrafficRowsView::rowAt(int y) const {
    const int row = first_ + y / rowHeight_;
    return row < log_.rowCount() ? row : -1;
}

QString TrafficRowsView::timeText(qint64 atMs) {
    // Rows come many a second: the date and time to the second are made once for all of them.
    const qint64 second = atMs / 1000 - (atMs % 1000 < 0 ? 1 : 0);
    if (second != timeSecond_ || timePrefix_.isEmpty()) {
        timeSecond_ = second;
        timePrefix_ = trafficTimeText(second * 1000);
        timePrefix_.chop(3); // "000", the point kept
    }
    const int ms = int(atMs - second * 1000);
    QString text = timePrefix_;
    text += QChar(u'0' + ms / 100);
    text += QChar(u'0' + ms / 10 % 10);
    text += QChar(u'0' + ms % 10);
    return text;
}

qsizetype TrafficRowsView::recurring(const TrafficRow& row, int column, const QString& text) const {
    switch (column) {
    case TrafficLog::TimeColumn:
        // Of the time made last, to the minute, which the rows of a minute share: a picture a second
        // cost more to make than the seconds' glyphs do to copy.
        return timePrefix_.size() - 3; // "ss."
    case TrafficLog::BytesColumn:
        // A request is sent again and again; a reply's address, function and count recur ("01 03 30 ").
        return row.direction == TrafficDirection::Request ? text.size() : 3 * 3;
    default: // directions, addresses, verdicts and reply times: a handful of texts
        return text.size();
    }
}

TrafficRowsView::RowLooks TrafficRowsView::looksOf(int row, int clicked) const {
    const QPalette& colours = palette();
    if (row == clicked)
        return {colours.color(QPalette::Highlight), colours.color(QPalette::HighlightedText)};
    const QColor& background = colours.color(row % 2 ? QPalette::AlternateBase : QPalette::Base);
    return {background, TrafficLog::showsFault(log_.shownRow(row)) ? TrafficLog::faultColour()
                                                                   : colours.color(QPalette::Text)};
}

QString TrafficRowsView::cellTextOf(const TrafficRow& row, int column) {
    const QString text =
        column == TrafficLog::TimeColumn ? timeText(row.atMs) : TrafficLog::cellText(row, column);
    if (column == TrafficLog::VerdictColumn && !text.isEmpty())
        verdictDrawn(text);
    return text;
}

void TrafficRowsView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!texts_ || texts_->font() != painter.font())
        texts_ = std::make_unique<CellTexts>(painter.font());
    texts_->settle();
    const std::optional<PixelRow::Device> device = PixelRow::deviceOf(painter);
    if (!device) {
        paintThroughPainter(painter, event->rect());
        return;
    }
    const QRegion& dirty = event->region();
    const QRect bounds = event->rect();
    const int rows = log_.rowCount();
    const int from = first_ + bounds.top() / rowHeight_;
    const int to = std::min(rows - 1, first_ + bounds.bottom() / rowHeight_);
    const int width = std::min(viewport()->width(), header_->length() - header_->offset());
    const QRgb base = palette().color(QPalette::Base).rgb();
    const QRgb line = palette().color(QPalette::Midlight).rgb();
    // Each column's left and width, where it needs drawing.
    std::array<std::optional<std::pair<int, int>>, TrafficLog::kColumns> columns;
    for (int column = 0; column < TrafficLog::kColumns; ++column) {
        const int left = header_->sectionViewportPosition(column);
        const int size = header_->sectionSize(column);
        if (left + size > bounds.left() && left <= bounds.right())
            columns[size_t(column)] = {left, size};
    }
    const auto write = [&](int top) { row_.paint(painter, *device, QPoint(0, top), dirty); };
    const auto lines = [&] {
        // Column lines, as a table has them; right of the last column the viewport's own colour.
        if (width < viewport()->width())
            row_.fill(width, viewport()->width() - width, base);
        for (int column = 1; column < TrafficLog::kColumns; ++column)
            row_.fill(header_->sectionViewportPosition(column) - 1, 1, line);
    };
    const int clicked = clicked_ ? log_.shownRowOf(*clicked_) : -1;
    for (int row = from; row <= to; ++row) {
        const RowLooks looks = looksOf(row, clicked);
        row_.start(looks.background.rgb(), rowHeight_);
        const TrafficRow& shown = log_.shownRow(row);
        for (int column = 0; column < TrafficLog::kColumns; ++column) {
            const auto& at = columns[size_t(column)];
            if (!at)
                continue;
            const QString text = cellTextOf(shown, column);
            if (text.isEmpty())
                continue;
            const QRect cell(at->first, 0, at->second, rowHeight_);
            texts_->compose(row_, {cell, cell.adjusted(kCellMargin, 0, -kCellMargin, 0), looks.background},
                            text, TrafficLog::alignment(column), looks.text, recurring(shown, column, text));
        }
        lines();
        write((row - first_) * rowHeight_);
    }
    // Below the last row: the viewport's colour and the column lines.
    const int below = (std::max(to, first_ - 1) - first_ + 1) * rowHeight_;
    if (below <= bounds.bottom()) {
        row_.start(base, bounds.bottom() + 1 - below);
        lines();
        write(below);
    }
}

void TrafficRowsView::paintThroughPainter(QPainter& painter, const QRect& dirty) {
    painter.fillRect(dirty, palette().color(QPalette::Base));
    const int rows = log_.rowCount();
    const int from = first_ + dirty.top() / rowHeight_;
    const int to = std::min(rows - 1, first_ + dirty.bottom() / rowHeight_);
    const int width = std::min(viewport()->width(), header_->length() - header_->offset());
    const int clicked = clicked_ ? log_.shownRowOf(*clicked_) : -1;
    for (int row = from; row <= to; ++row) {
        const int top = (row - first_) * rowHeight_;
        const RowLooks looks = looksOf(row, clicked);
        painter.fillRect(QRect(0, top, width, rowHeight_), looks.background);
        painter.setPen(looks.text);
        const TrafficRow& shown = log_.shownRow(row);
        for (int column = 0; column < TrafficLog::kColumns; ++column) {
            const int left = header_->sectionViewportPosition(column);
            const int size = header_->sectionSize(column);
            if (left + size <= dirty.left() || left > dirty.right())
                continue;
            const QString text = cellTextOf(shown, column);
            if (text.isEmpty())
                continue;
            const QRect cell(left, top, size, rowHeight_);
            texts_->draw(painter, {cell, cell.adjusted(kCellMargin, 0, -kCellMargin, 0), looks.background},
                         text, TrafficLog::alignment(column), recurring(shown, column, text));
        }
    }
    const QColor line = palette().color(QPalette::Midlight);
    for (int column = 1; column < TrafficLog::kColumns; ++column) {
        const int x = header_->sectionViewportPosition(column) - 1;
        painter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), line);
    }
}

bool TrafficRowsView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        const int column = header_->logicalIndexAt(help->pos().x());
        const QString tip = row >= 0 && column >= 0
                                ? log_.data(log_.index(row, column), Qt::ToolTipRole).toString()
                                : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (const int row = rowAt(int(mouse->position().y()));
            mouse->button() == Qt::LeftButton && row >= 0) {
            clicked_ = log_.sequenceOf(row);
            viewport()->update();
            emit rowClicked(row);
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}
