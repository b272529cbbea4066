// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_plot.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kPlotShareDivisor = 10; // the plot takes at most a tenth of the time between redraws
// Only values drawn within this many pixels of the pointer are read out.
constexpr double kReachPixels = 12;
constexpr double kSecondsADay = 24 * 3600;

QColor curveColour(int sensor) {
    // Neighbouring sensors get distant hues; the second dozen darker.
    const int index = (sensor - 1) % 24;
    const int hue = (index % 12) * 5 % 12 * 30;
    return index < 12 ? QColor::fromHsv(hue, 230, 210) : QColor::fromHsv((hue + 15) % 360, 255, 130);
}

// A curve's name in the legend and the readout.
QString curveName(int sensor) {
    return QStringLiteral("S%1").arg(sensor);
}
// The room a time label takes on the axis, "HH:mm:ss" with space around it.
constexpr int kTimeLabelSpacing = 110;
} // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("plot");
    // Narrow enough for the record window beside the main window on a 1280-pixel screen.
    plot_->setMinimumSize(320, 300);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
    // As many time labels as fit the axis's width, so a narrowed window's labels never overlap;
    // the next drawing takes it.
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        const int fitting = std::max(2, plot_->axisRect()->width() / kTimeLabelSpacing);
        if (plot_->xAxis->ticker()->tickCount() != fitting)
            plot_->xAxis->ticker()->setTickCount(fitting);
    });
    plot_->xAxis->setLabel(QStringLiteral("时间"));
    plot_->yAxis->setLabel(QStringLiteral("°C"));
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Thin lines without antialiasing: 24 curves redraw many times faster, and the curves of a
    // pixel column's lowest and highest values need no smoothing. Each curve goes to the painter
    // as one polyline: the library's "fast polylines", a call a segment, take longer in Qt 6.
    plot_->setNotAntialiasedElements(QCP::aePlottables);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    // The legend to the right of the curves, not over them: up to 24 entries. Its top in line
    // with the curves', and room on either side so it touches neither the axis nor the edge.
    plot_->legend->setVisible(true);
    plot_->setAutoAddPlottableToLegend(false); // the legend is made in sensor order
    auto* side = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, side);
    side->addElement(0, 0, plot_->legend);
    side->addElement(1, 0, new QCPLayoutElement(plot_));
    side->setRowStretchFactor(1, 100);
    side->setAutoMargins(QCP::msTop);
    side->setMargins(QMargins(8, 0, 10, 0));
    auto* tops = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msTop, tops);
    side->setMarginGroup(QCP::msTop, tops);
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    plot_->legend->setSelectableParts(QCPLegend::spNone);
    connect(plot_, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item))
                    toggleCurve(entry->plottable());
            });
    // The engineer's own wheel or drag stops the axis from following the newest reading; a
    // click, on the legend or the curves, does not.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) {
            following_ = false;
            dirty_ = true;
            redraw();
        }
    });
    connect(plot_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { showReadout(plot_->xAxis->pixelToCoord(event->position().x())); });

    readout_ = new QLabel(this);
    readout_->setObjectName("readout");
    readout_->setWordWrap(true);
    readout_->setMinimumHeight(2 * readout_->fontMetrics().lineSpacing());

    auto* buttons = new QHBoxLayout;
    const std::pair<Span, QString> spanTexts[] = {{Span::Minute, QStringLiteral("1 分钟")},
                                                  {Span::TenMinutes, QStringLiteral("10 分钟")},
                                                  {Span::Hour, QStringLiteral("1 小时")},
                                                  {Span::All, QStringLiteral("全部")}};
    for (const auto& [span, text] : spanTexts) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        spanButtons_[span] = button;
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, span = span] { setSpan(span); });
    }
    spanButtons_[span_]->setChecked(true);
    buttons->addStretch(1);
    // The file actions on a line of their own: both lines fit a narrowed window.
    auto* fileButtons = new QHBoxLayout;
    liveButton_ = new QPushButton(QStringLiteral("返回实时"), this);
    liveButton_->hide();
    connect(liveButton_, &QPushButton::clicked, this, &TrendPlot::liveClicked);
    auto* open = new QPushButton(QStringLiteral("打开记录…"), this);
    connect(open, &QPushButton::clicked, this, &TrendPlot::openRecordingClicked);
    auto* exportPng = new QPushButton(QStringLiteral("导出 PNG…"), this);
    connect(exportPng, &QPushButton::clicked, this, &TrendPlot::exportClicked);
    fileButtons->addWidget(liveButton_);
    fileButtons->addStretch(1);
    fileButtons->addWidget(open);
    fileButtons->addWidget(exportPng);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_, 1);
    layout->addWidget(readout_);
    layout->addLayout(buttons);
    layout->addLayout(fileButtons);
    sincePlot_.start();
}

TrendPlot::~TrendPlot() = default;

void TrendPlot::setSpan(Span span) {
    span_ = span;
    spanButtons_[span]->setChecked(true);
    following_ = true;
    dirty_ = true;
    redraw();
}

void TrendPlot::setModule(const ModuleHistory* module) {
    module_ = module;
    dirty_ = true;
    redraw();
}

void TrendPlot::showRecording() {
    liveButton_->show();
    setSpan(Span::All);
}

void TrendPlot::showLive() {
    liveButton_->hide();
    setSpan(span_);
}

bool TrendPlot::savePng(const QString& path) {
    return plot_->savePng(path);
}

void TrendPlot::toggleCurve(QCPAbstractPlottable* curve) {
    curve->setVisible(!curve->visible());
    if (QCPPlottableLegendItem* entry = plot_->legend->itemWithPlottable(curve))
        entry->setTextColor(curve->visible() ? Qt::black : Qt::gray);
    dirty_ = true;
    redraw();
}

double TrendPlot::spanSeconds() const {
    switch (span_) {
    case Span::Minute:
        return 60;
    case Span::TenMinutes:
        return 600;
    case Span::Hour:
        return 3600;
    case Span::All:
        break;
    }
    return 0;
}

void TrendPlot::followSpan() {
    const TrendHistory& source = shown();
    if (source.empty())
        return;
    const double last = source.lastTime();
    const double first = source.firstTime();
    // A span longer than what was seen starts at the first reading, not in empty time.
    const double span = spanSeconds();
    double from = span > 0 ? std::max(first, last - span) : first;
    double to = last;
    if (to - from < 1) {
        from = to - 1;
    }
    // A little room after the newest point.
    to += (to - from) * 0.02;
    settingRange_ = true;
    plot_->xAxis->setRange(from, to);
    settingRange_ = false;
}

void TrendPlot::addGraphs(const std::vector<int>& sensors) {
    bool added = false;
    for (int sensor : sensors) {
        if (graphs_.count(sensor))
            continue;
        QCPGraph* graph = plot_->addGraph();
        graph->setName(curveName(sensor));
        graph->setPen(QPen(curveColour(sensor), 1));
        graph->setAdaptiveSampling(false); // handed a pixel column's extremes already
        graphs_[sensor] = graph;
        added = true;
    }
    if (!added)
        return;
    // Legend entries in sensor order, made again once for all the curves new.
    plot_->legend->clearItems();
    for (const auto& [number, g] : graphs_) {
        g->addToLegend();
        if (QCPPlottableLegendItem* item = plot_->legend->itemWithPlottable(g))
            item->setTextColor(g->visible() ? Qt::black : Qt::gray);
    }
}

void TrendPlot::showTimesFor(double seconds) {
    // Past a day, ticks at midnight would all read 00:00:00.
    const QString format =
        seconds > kSecondsADay ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss");
    if (auto* ticker = dynamic_cast<QCPAxisTickerDateTime*>(plot_->xAxis->ticker().data()))
        if (ticker->dateTimeFormat() != format)
            ticker->setDateTimeFormat(format);
}

void TrendPlot::redrawNow() {
    dirty_ = true;
    if (isVisible())
        draw();
}

void TrendPlot::redraw() {
    if (!isVisible() || !dirty_)
        return;
    // Redraws are spaced so that the plot takes at most a tenth of the time.
    if (sincePlot_.elapsed() * 1'000'000 < lastPlotNs_ * kPlotShareDivisor)
        return;
    draw();
}

void TrendPlot::draw() {
    QElapsedTimer cost;
    cost.start();
    dirty_ = false;
    const TrendHistory& source = shown();
    if (following_)
        followSpan();
    const QCPRange range = plot_->xAxis->range();
    const int columns = std::max(1, plot_->axisRect()->width());
    showTimesFor(range.size());
    std::vector<TrendHistory::Point> points;
    QVector<QCPGraphData> data;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    const std::vector<int> sensors = source.sensors();
    addGraphs(sensors);
    for (int sensor : sensors) {
        QCPGraph* graph = graphs_.at(sensor);
        source.decimate(sensor, range.lower, range.upper, columns, points);
        data.resize(qsizetype(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            data[qsizetype(i)] = QCPGraphData(points[i].time, points[i].value);
            // A break's point is NaN: the line stops there.
            if (graph->visible() && points[i].time >= range.lower && points[i].time <= range.upper &&
                !std::isnan(points[i].value)) {
                low = std::min(low, points[i].value);
                high = std::max(high, points[i].value);
            }
        }
        graph->data()->set(data, true);
    }
    // Curves of sensors the source does not hold (a recording opened, or the live one back).
    for (auto& [sensor, graph] : graphs_)
        if (!source.has(sensor))
            graph->data()->clear();
    // The value axis fits the curves shown.
    if (std::isfinite(low)) {
        const double margin = std::max(0.5, (high - low) * 0.05);
        plot_->yAxis->setRange(low - margin, high + margin);
    }
    plot_->replot();
    lastPlotNs_ = cost.nsecsElapsed();
    totalPlotNs_ += lastPlotNs_;
    sincePlot_.restart();
}

void TrendPlot::showReadout(double key) {
    // Only values drawn within a few pixels of the pointer: elsewhere there is nothing to read.
    const double pixel = plot_->xAxis->range().size() / std::max(1, plot_->axisRect()->width());
    QStringList parts;
    for (const auto& [sensor, graph] : graphs_) {
        if (!graph->visible() || graph->data()->isEmpty())
            continue;
        auto it = graph->data()->findBegin(key, true);
        auto best = it;
        if (it != graph->data()->constEnd() && it + 1 != graph->data()->constEnd() &&
            std::abs((it + 1)->key - key) < std::abs(it->key - key))
            best = it + 1;
        if (best == graph->data()->constEnd() || std::abs(best->key - key) > kReachPixels * pixel ||
            std::isnan(best->value))
            continue;
        parts << QStringLiteral("%1 %2").arg(curveName(sensor)).arg(best->value, 0, 'f', 2);
    }
    if (!parts.isEmpty()) {
        const QString format = plot_->xAxis->range().size() > kSecondsADay ? QStringLiteral("MM-dd HH:mm:ss")
                                                                           : QStringLiteral("HH:mm:ss");
        parts.prepend(QDateTime::fromMSecsSinceEpoch(qint64(key * 1000.0)).toString(format));
    }
    readout_->setText(parts.join(QStringLiteral("  ")));
}
