// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/trend_history.h"
#include "record/trend_span.h"

#include <QElapsedTimer>
#include <QWidget>
#include <map>
#include <vector>

class QCPAbstractPlottable;
class QCPGraph;
class QCustomPlot;
class TrendReadout;
class TrendValueAxis;

// The record window's trend: a curve a sensor over time, each drawn from a history reduced to
// the plot's pixel columns, with the values under the pointer read out below and the buttons
// of what it shows; a legend entry hides or shows its curve. It draws the live history, or an
// earlier recording in its place. Its parts: the span (trend_span), the value axis
// (trend_value_axis), the readout (trend_readout), the colours (trend_palette) and the export
// (trend_export).
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    using Span = TrendSpanBar::Span;

    explicit TrendPlot(const TrendHistory& live, QWidget* parent = nullptr);
    ~TrendPlot() override;

    QCustomPlot* plot() const { return plot_; }

    // This span up to the newest reading; the time axis follows it again.
    void setSpan(Span span);
    // The live history has new readings.
    void liveChanged() { dirty_ = true; }
    // An earlier recording in place of the live history, all of it, until showLive().
    void showRecording(TrendHistory recording);
    void showLive();

    // Redraws what changed, the redraws spaced so that they take at most a tenth of the time.
    void redraw();
    // Reduces the history to the plot's pixel columns and redraws now, whatever the spacing of
    // redraws; for the benchmark, with what the redraws cost so far.
    void redrawNow();
    qint64 lastPlotNanoseconds() const { return lastPlotNs_; }
    qint64 totalPlotNanoseconds() const { return totalPlotNs_; }

    // The plot as it stands, as a PNG file.
    bool savePng(const QString& path);

signals:
    // Its buttons that need the window: "打开记录…", "导出 PNG…", "返回实时".
    void openRecordingClicked();
    void exportClicked();
    void liveClicked();

private:
    const TrendHistory& shown() const { return showingRecording_ ? recording_ : live_; }
    void draw();
    // A curve for each sensor that has none yet.
    void addGraphs(const std::vector<int>& sensors);
    void toggleCurve(QCPAbstractPlottable* curve);

    const TrendHistory& live_;
    TrendHistory recording_;
    bool showingRecording_ = false;

    QCustomPlot* plot_;
    TrendSpanBar* spanBar_;
    TrendValueAxis* valueAxis_;
    TrendReadout* readout_;
    std::map<int, QCPGraph*> graphs_;

    bool dirty_ = true;
    QElapsedTimer sincePlot_;
    qint64 lastPlotNs_ = 0;
    qint64 totalPlotNs_ = 0;
};
