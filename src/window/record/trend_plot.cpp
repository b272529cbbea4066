// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_plot.h"

#include "record/trend_export.h"
#include "record/trend_palette.h"
#include "record/trend_readout.h"
#include "record/trend_value_axis.h"

#include <QBoxLayout>
#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kPlotShareDivisor = 10; // the plot takes at most a tenth of the time between redraws
} // namespace

TrendPlot::TrendPlot(const TrendHistory& live, QWidget* parent) : QWidget(parent), live_(live) {
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("plot");
    plot_->setMinimumSize(400, 300);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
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

    spanBar_ = new TrendSpanBar(plot_->xAxis, this);
    connect(spanBar_, &TrendSpanBar::changed, this, [this] {
        dirty_ = true;
        redraw();
    });
    connect(spanBar_, &TrendSpanBar::liveClicked, this, &TrendPlot::liveClicked);
    valueAxis_ = new TrendValueAxis(plot_->yAxis, this);

    readout_ = new TrendReadout(this);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        readout_->showAt(plot_, graphs_, plot_->xAxis->pixelToCoord(event->position().x()));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(spanBar_);
    buttons->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("打开记录…"), this);
    connect(open, &QPushButton::clicked, this, &TrendPlot::openRecordingClicked);
    auto* exportPng = new QPushButton(QStringLiteral("导出 PNG…"), this);
    connect(exportPng, &QPushButton::clicked, this, &TrendPlot::exportClicked);
    buttons->addWidget(open);
    buttons->addWidget(exportPng);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_, 1);
    layout->addWidget(readout_);
    layout->addLayout(buttons);
    sincePlot_.start();
}

TrendPlot::~TrendPlot() = default;

void TrendPlot::setSpan(Span span) {
    spanBar_->setSpan(span);
}

void TrendPlot::showRecording(TrendHistory recording) {
    recording_ = std::move(recording);
    showingRecording_ = true;
    spanBar_->setLiveOffered(true);
    setSpan(Span::All);
}

void TrendPlot::showLive() {
    showingRecording_ = false;
    recording_.clear();
    spanBar_->setLiveOffered(false);
    setSpan(spanBar_->span());
}

bool TrendPlot::savePng(const QString& path) {
    return saveTrendPng(plot_, path);
}

void TrendPlot::toggleCurve(QCPAbstractPlottable* curve) {
    curve->setVisible(!curve->visible());
    if (QCPPlottableLegendItem* entry = plot_->legend->itemWithPlottable(curve))
        entry->setTextColor(curve->visible() ? Qt::black : Qt::gray);
    dirty_ = true;
    redraw();
}

void TrendPlot::addGraphs(const std::vector<int>& sensors) {
    bool added = false;
    for (int sensor : sensors) {
        if (graphs_.count(sensor))
            continue;
        QCPGraph* graph = plot_->addGraph();
        graph->setName(trendName(sensor));
        graph->setPen(trendPen(sensor));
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
    if (!source.empty())
        spanBar_->follow(source.firstTime(), source.lastTime());
    const QCPRange range = plot_->xAxis->range();
    const int columns = std::max(1, plot_->axisRect()->width());
    showTimesFor(plot_->xAxis);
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
            if (graph->visible() && points[i].time >= range.lower && points[i].time <= range.upper) {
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
    valueAxis_->fit(low, high);
    plot_->replot();
    lastPlotNs_ = cost.nsecsElapsed();
    totalPlotNs_ += lastPlotNs_;
    sincePlot_.restart();
}
