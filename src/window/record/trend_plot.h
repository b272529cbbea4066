// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/module_history.h"

#include <QElapsedTimer>
#include <QWidget>
#include <map>
#include <vector>

class QCPAbstractPlottable;
class QCPGraph;
class QCustomPlot;
class QLabel;
class QPushButton;

// The record window's trend: a curve a sensor over time, each drawn from a history reduced to
// the plot's pixel columns, with the values under the pointer read out below and the buttons
// of what it shows. The time axis follows the newest reading over the span chosen until the
// engineer zooms or drags it; the value axis fits the curves shown; a legend entry hides or
// shows its curve. It draws one module's history, live or of an earlier recording.
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    enum class Span { Minute, TenMinutes, Hour, All };

    explicit TrendPlot(QWidget* parent = nullptr);
    ~TrendPlot() override;

    QCustomPlot* plot() const { return plot_; }

    // This span up to the newest reading; the time axis follows it again.
    void setSpan(Span span);
    // The module drawn (its curves, their breaks and its faults), owned by the window; none
    // draws nothing. The window sets it again before what it points to goes.
    void setModule(const ModuleHistory* module);
    const ModuleHistory* module() const { return module_; }
    // The module drawn has new readings.
    void liveChanged() { dirty_ = true; }
    // The module drawn is of an earlier recording: all of it, "返回实时" shown, until showLive().
    void showRecording();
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
    const TrendHistory& shown() const { return module_ ? module_->trend() : nothing_; }
    void draw();
    // A curve for each sensor that has none yet.
    void addGraphs(const std::vector<int>& sensors);
    // Tick labels that tell the times apart over a span of this many seconds.
    void showTimesFor(double seconds);
    void toggleCurve(QCPAbstractPlottable* curve);
    void followSpan();
    double spanSeconds() const;
    void showReadout(double key);

    const ModuleHistory* module_ = nullptr;
    const TrendHistory nothing_{0};

    QCustomPlot* plot_;
    QLabel* readout_;
    std::map<Span, QPushButton*> spanButtons_;
    QPushButton* liveButton_;
    std::map<int, QCPGraph*> graphs_;

    Span span_ = Span::TenMinutes;
    bool following_ = true; // the time axis follows the newest reading
    bool dirty_ = true;
    bool settingRange_ = false;
    QElapsedTimer sincePlot_;
    qint64 lastPlotNs_ = 0;
    qint64 totalPlotNs_ = 0;
};
