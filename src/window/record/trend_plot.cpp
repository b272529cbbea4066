// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_plot.h"

#include "record/flow_layout.h"
#include "record/trend_cursors.h"
#include "record/trend_curve.h"
#include "record/trend_faults.h"
#include "record/trend_palette.h"
#include "record/trend_readout.h"
#include "record/trend_value_axis.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kPlotShareDivisor = 10; // the plot takes at most a tenth of the time between redraws
constexpr double kHighlightWidth = 3.5;
const QString kMarks = QStringLiteral("marks"); // the highlighted curve and the failed polls
} // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("plot");
    // Narrow enough for the record window beside the main window on a 1280-pixel screen, and
    // low enough that the readout and the controls below keep their room in a 768-pixel one.
    plot_->setMinimumSize(320, 180);
    plot_->xAxis->setTicker(timeTicker(plot_->xAxis));
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        // The curves were reduced to other pixel columns, the value axis fitted to another
        // height (the readout below grew, the window was resized): the next redraw does it again.
        if (plot_->axisRect()->size() != drawnFor_)
            dirty_ = true;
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
    legendSide_ = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, legendSide_);
    legendSide_->addElement(0, 0, plot_->legend);
    legendSide_->addElement(1, 0, new QCPLayoutElement(plot_));
    legendSide_->setRowStretchFactor(1, 100);
    legendSide_->setAutoMargins(QCP::msTop);
    legendSide_->setMargins(QMargins(8, 0, 10, 0));
    auto* tops = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msTop, tops);
    legendSide_->setMarginGroup(QCP::msTop, tops);
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    plot_->legend->setSelectableParts(QCPLegend::spNone);
    curveMenu_ = new QMenu(this);
    curveMenu_->setObjectName("curveMenu");
    connect(plot_, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* event) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                const int sensor = entry ? sensorOf(entry->plottable()) : 0;
                if (sensor == 0)
                    return;
                if (event->button() == Qt::RightButton)
                    showCurveMenu(sensor, event->globalPosition().toPoint());
                else if (event->button() == Qt::LeftButton)
                    setCurveShown(sensor, !curveShown(sensor));
            });
    plot_->addLayer(kMarks, plot_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    cursors_ = new TrendCursors(plot_);
    connect(cursors_, &TrendCursors::pointerMoved, this, &TrendPlot::showPointer);
    connect(cursors_, &TrendCursors::cursorsChanged, this, &TrendPlot::showCursors);
    faults_ = new TrendFaultTicks(plot_);
    faults_->setLayer(kMarks);

    spanBar_ = new TrendSpanBar(plot_->xAxis, this);
    connect(spanBar_, &TrendSpanBar::changed, this, [this] {
        dirty_ = true;
        redraw();
    });
    connect(spanBar_, &TrendSpanBar::liveClicked, this, &TrendPlot::liveClicked);
    valueAxis_ = new TrendValueAxis(plot_, this);
    connect(valueAxis_, &TrendValueAxis::changed, this, [this] {
        dirty_ = true;
        redraw();
    });

    readout_ = new TrendReadout(this);

    // The controls in groups that wrap onto further rows in a narrow window.
    auto* files = new QWidget(this);
    auto* filesRow = new FlowLayout(files);
    auto* open = new QPushButton(QStringLiteral("打开记录…"), files);
    connect(open, &QPushButton::clicked, this, &TrendPlot::openRecordingClicked);
    auto* exportPng = new QPushButton(QStringLiteral("导出 PNG…"), files);
    connect(exportPng, &QPushButton::clicked, this, &TrendPlot::exportClicked);
    auto* exportCsv = new QPushButton(QStringLiteral("导出 CSV…"), files);
    exportCsv->setToolTip(QStringLiteral("视图内的读数和失败的轮询，记录文件的格式"));
    connect(exportCsv, &QPushButton::clicked, this, &TrendPlot::exportCsvClicked);
    filesRow->addWidget(open);
    filesRow->addWidget(exportPng);
    filesRow->addWidget(exportCsv);
    auto* buttons = new FlowLayout;
    buttons->setSpacing(12);
    buttons->addWidget(spanBar_);
    buttons->addWidget(valueAxis_);
    buttons->addWidget(files);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_, 1);
    layout->addWidget(readout_);
    layout->addLayout(buttons);
    sincePlot_.start();
}

TrendPlot::~TrendPlot() {
    // In the plot's layout, the plot deletes the legend with the rest.
    placeLegend(true);
}

void TrendPlot::setOwnLegend(bool own) {
    if (own == ownLegend_)
        return;
    ownLegend_ = own;
    placeLegend(own);
    dirty_ = true;
    redraw();
}

void TrendPlot::placeLegend(bool beside) {
    QCPLayoutGrid* layout = plot_->plotLayout();
    const bool placed = legendSide_->layout() != nullptr;
    if (beside && !placed) {
        layout->addElement(0, 1, legendSide_);
        layout->setColumnStretchFactor(1, 0.001);
    } else if (!beside && placed) {
        layout->take(legendSide_);
        layout->simplify();
    }
    // Out of the layout it would still be drawn where it last stood, and catch clicks there.
    plot_->legend->setVisible(beside);
}

void TrendPlot::setSpan(Span span) {
    spanBar_->setSpan(span);
}

void TrendPlot::setModule(const ModuleHistory* module) {
    module_ = module;
    // What the last drawing found is of the module before: gone now, not at the next drawing.
    if (!viewStats_.empty()) {
        viewStats_.clear();
        emit viewStatsChanged();
    }
    dirty_ = true;
    redraw();
}

void TrendPlot::showRecording() {
    if (!showingRecording_)
        liveSpan_ = spanBar_->span();
    showingRecording_ = true;
    spanBar_->setLiveOffered(true);
    setSpan(Span::All);
}

void TrendPlot::showLive() {
    showingRecording_ = false;
    spanBar_->setLiveOffered(false);
    setSpan(liveSpan_);
}

QString TrendPlot::proposedName(const QString& suffix) const {
    const TrendHistory& source = shown();
    const double end = source.empty() ? double(QDateTime::currentMSecsSinceEpoch()) / 1000.0
                                      : std::min(plot_->xAxis->range().upper, source.lastTime());
    return proposedExportName(subject_, end, suffix);
}

QString TrendPlot::savePng(const QString& path) {
    const QString file = withSuffix(path, QStringLiteral("png"));
    // A picture has no table beside it to say which curve is which: the legend beside the
    // curves, fitted to the height the title leaves. When the screen has none there, the picture
    // is wider by the legend's width, so the curves keep theirs.
    const auto legend = [this](int height) {
        if (plot_->legend->itemCount() == 0)
            return 0;
        placeLegend(true);
        fitLegend(height);
        return ownLegend_ ? 0 : legendSide_->minimumOuterSizeHint().width();
    };
    const bool saved = saveTrendPng(plot_, file, exportTitle(subject_, plot_->xAxis->range()), legend);
    placeLegend(ownLegend_);
    redrawNow(); // the legend fitted to the screen again
    return saved ? file : QString();
}

QString TrendPlot::saveCsv(const QString& path) {
    const QCPRange view = plot_->xAxis->range();
    return saveTrendCsv(shown(), subject_.address, view.lower, view.upper, faultsIn(view),
                        withSuffix(path, QStringLiteral("csv")));
}

std::vector<TrendFaultTicks::Tick> TrendPlot::faultsIn(const QCPRange& view) const {
    std::vector<TrendFaultTicks::Tick> ticks;
    if (!module_)
        return ticks;
    const std::deque<ModuleHistory::Fault>& faults = module_->faults();
    auto it = std::lower_bound(faults.begin(), faults.end(), view.lower,
                               [](const ModuleHistory::Fault& f, double t) { return f.time < t; });
    for (; it != faults.end() && it->time <= view.upper; ++it)
        ticks.push_back(*it);
    return ticks;
}

int TrendPlot::sensorOf(const QCPAbstractPlottable* curve) const {
    for (const auto& [sensor, graph] : graphs_)
        if (graph == curve)
            return sensor;
    return 0;
}

void TrendPlot::setCurveShown(int sensor, bool shown) {
    const auto found = graphs_.find(sensor);
    if (found == graphs_.end())
        return;
    QCPGraph* graph = found->second;
    graph->setVisible(shown);
    if (QCPPlottableLegendItem* entry = plot_->legend->itemWithPlottable(graph))
        entry->setTextColor(shown ? Qt::black : Qt::gray);
    curvesChanged();
    emit curveLooksChanged();
}

bool TrendPlot::curveShown(int sensor) const {
    const auto found = graphs_.find(sensor);
    return found != graphs_.end() && found->second->visible();
}

std::vector<int> TrendPlot::shownSensors() const {
    std::vector<int> sensors;
    for (const auto& [sensor, graph] : graphs_)
        if (graph->visible() && shown().has(sensor))
            sensors.push_back(sensor);
    return sensors;
}

void TrendPlot::curvesChanged() {
    dirty_ = true;
    redraw();
}

void TrendPlot::showCurveMenu(int chosen, const QPoint& at) {
    curveMenu_->clear();
    curveMenu_->addAction(QStringLiteral("显示全部曲线"), this, [this] {
        for (const auto& [sensor, graph] : graphs_)
            setCurveShown(sensor, true);
    });
    curveMenu_->addAction(QStringLiteral("隐藏全部曲线"), this, [this] {
        for (const auto& [sensor, graph] : graphs_)
            setCurveShown(sensor, false);
    });
    curveMenu_->addAction(QStringLiteral("只显示 %1").arg(trendName(chosen)), this, [this, chosen] {
        for (const auto& [sensor, graph] : graphs_)
            setCurveShown(sensor, sensor == chosen);
    });
    // What a click on its legend entry does, for a legend whose click does something else.
    const bool shown = curveShown(chosen);
    curveMenu_->addAction(QStringLiteral("%1 %2").arg(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"),
                                                      trendName(chosen)),
                          this, [this, chosen, shown] { setCurveShown(chosen, !shown); });
    curveMenu_->popup(at);
}

void TrendPlot::highlight(int sensor) {
    const int previous = highlighted_;
    highlighted_ = sensor == highlighted_ ? 0 : sensor;
    for (int which : {previous, highlighted_}) {
        const auto found = graphs_.find(which);
        if (found == graphs_.end())
            continue;
        QCPGraph* graph = found->second;
        const bool on = which == highlighted_;
        QPen pen = trendPen(which);
        if (on)
            pen.setWidthF(kHighlightWidth);
        graph->setPen(pen);
        graph->setLayer(on ? kMarks : QStringLiteral("main"));
        if (QCPPlottableLegendItem* entry = plot_->legend->itemWithPlottable(graph)) {
            QFont font = plot_->legend->font();
            font.setBold(on);
            entry->setFont(font);
        }
    }
    if (highlighted_ != 0 && !curveShown(highlighted_))
        setCurveShown(highlighted_, true);
    curvesChanged();
    emit curveLooksChanged();
}

void TrendPlot::showPointer() {
    readout_->showPointer(plot_, shown(), shownSensors(), cursors_->pointer());
}

void TrendPlot::showCursors() {
    readout_->showCursors(plot_, shown(), shownSensors(), cursors_->a(), cursors_->b());
}

void TrendPlot::addGraphs(const std::vector<int>& sensors) {
    bool added = false;
    for (int sensor : sensors) {
        if (graphs_.count(sensor))
            continue;
        QCPGraph* graph = new TrendCurve(plot_->xAxis, plot_->yAxis); // the plot owns it
        graph->setName(trendName(sensor));
        QPen pen = trendPen(sensor);
        if (sensor == highlighted_)
            pen.setWidthF(kHighlightWidth);
        graph->setPen(pen);
        if (sensor == highlighted_)
            graph->setLayer(kMarks);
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

void TrendPlot::fitLegend(int height) {
    QCPLegend* legend = plot_->legend;
    if (legend->itemCount() == 0)
        return;
    const int entryHeight = legend->item(0)->minimumOuterSizeHint().height() + legend->rowSpacing();
    const QMargins margins = legend->margins();
    // The whole height but the legend's own margins.
    const int rows = std::max(1, (height - margins.top() - margins.bottom()) / std::max(1, entryHeight));
    if (rows == legend->wrap() && legend->fillOrder() == QCPLayoutGrid::foRowsFirst)
        return;
    legend->setWrap(rows);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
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
    drawnFor_ = plot_->axisRect()->size();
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
    if (sensors != drawnSensors_) {
        drawnSensors_ = sensors;
        emit curveLooksChanged();
    }
    // The lowest curve clear of the failed polls' ticks, dots included.
    valueAxis_->fit(low, high, TrendFaultTicks::kTickPixels + 5);
    faults_->setTicks(faultsIn(range));
    std::map<int, TrendStats> stats;
    for (int sensor : shownSensors())
        if (const auto over = statsOver(source, sensor, range.lower, range.upper))
            stats.emplace(sensor, *over);
    if (stats != viewStats_) {
        viewStats_ = std::move(stats);
        emit viewStatsChanged();
    }
    showPointer();
    showCursors();
    // The plot's whole height; before the first layout, the widget's.
    if (ownLegend_)
        fitLegend(plot_->axisRect()->outerRect().height() > 0 ? plot_->axisRect()->outerRect().height()
                                                              : plot_->height());
    plot_->replot();
    lastPlotNs_ = cost.nsecsElapsed();
    totalPlotNs_ += lastPlotNs_;
    sincePlot_.restart();
}
