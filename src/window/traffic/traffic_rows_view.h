// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "traffic/pixel_row.h"
#include "traffic/traffic_log.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <array>
#include <memory>
#include <optional>

class CellTexts;
class QHeaderView;

// The traffic log's rows on screen. A table view keeps an item per row in its row header and
// walks all of them whenever rows come or go: with a hundred thousand rows that was most of a
// tick. This view places rows by arithmetic (every row one line high), follows the newest rows by
// moving what is already drawn and drawing only the rows that came, and keeps nothing per row.
// Every column but the bytes is as wide as its header and its texts need; the bytes take the rest.
class TrafficRowsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TrafficRowsView(TrafficLog& log, QWidget* parent = nullptr);
    ~TrafficRowsView() override;

    QHeaderView* header() const { return header_; }
    int rowHeight() const { return rowHeight_; }
    // The first row in sight, and how many rows the viewport shows whole.
    int firstRow() const { return first_; }
    int rowsInSight() const;
    // Whether the newest rows are in sight and stay so as more come.
    bool following() const { return following_; }
    // The newest rows in sight, following them from now on.
    void showNewest();

signals:
    // A click on a row, which is drawn highlighted from then on: `row` of the rows shown, as they
    // are when this is sent.
    void rowClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rowsChanged();
    void placeHeader();
    // What is drawn moves up by `rows` (down where negative).
    void moveRows(int rows);
    void setRange();
    // The columns' widths from what their headers and texts need and the room there is.
    void fitColumns();
    // What the texts of each column can be, measured for the font; the verdicts measured as drawn.
    void measureTexts();
    // A verdict drawn: its column widened, after this paint, where it does not fit.
    void verdictDrawn(const QString& text);
    int rowAt(int y) const;
    struct RowLooks {
        QColor background;
        QColor text;
    };
    // A row's colours: its background, alternating or highlighted, and its text's.
    RowLooks looksOf(int row, int clicked) const;
    // A cell's text as shown; a verdict measured.
    QString cellTextOf(const TrafficRow& row, int column);
    // Rows painted cell by cell, where a pixel is not a pixel of the device.
    void paintThroughPainter(QPainter& painter, const QRect& dirty);
    // The time column's text, as the log writes it.
    QString timeText(qint64 atMs);
    // How many of a cell's first characters other rows likely show too.
    qsizetype recurring(const TrafficRow& row, int column, const QString& text) const;

    TrafficLog& log_;
    QHeaderView* header_;
    int rowHeight_;
    int first_ = 0;          // the row at the top
    int removedAtFront_ = 0; // rows dropped from the front since the view last looked
    int shownRows_ = 0;      // the rows there were when the view last looked
    bool following_ = true;
    bool settingRange_ = false;
    std::unique_ptr<CellTexts> texts_; // for the font the view has
    qint64 timeSecond_ = 0;            // the second of timePrefix_
    QString timePrefix_;               // its date and time, up to the point before the ms
    std::array<int, TrafficLog::kColumns>
        textWidths_{};                  // the widest text a column holds, its margins included
    QHash<QString, int> verdictWidths_; // of the verdicts drawn
    bool fitQueued_ = false;
    PixelRow row_;                  // reused from row to row
    std::optional<qint64> clicked_; // the row clicked, by its number in the log, drawn highlighted
};
