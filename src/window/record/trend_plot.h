// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/module_history.h"
#include "record/trend_export.h"
#include "record/trend_span.h"
#include "record/trend_stats.h"

#include <QElapsedTimer>
#include <QWidget>
#include <map>
#include <vector>

class QCPAbstractPlottable;
class QCPGraph;
class QCPLayoutGrid;
class QCPRange;
class QCustomPlot;
class QMenu;
class TrendCursors;
class TrendFaultTicks;
class TrendReadout;
class TrendValueAxis;

// The record window's trend: a curve a sensor over time, each drawn from a history reduced to
// the plot's pixel columns, with the times of the pointer and of two cursors below and the
// buttons of what it shows; what each curve shown reads there and comes to over the view, for
// the window's table. Its legend, beside the curves or elsewhere (the window's table), and an
// exported picture's: a click on an entry hides or shows its curve, a right click offers the
// curve menu (all, none, only it, it hidden or shown). It draws the live history, or an earlier recording
// in its place. Its parts: the curves with a dot where a reading has no line (trend_curve), the
// span (trend_span), the value axis (trend_value_axis), the pointer and cursors
// (trend_cursors), the readout (trend_readout), the view's statistics (trend_stats), failed polls on the time
// axis (trend_faults), the colours (trend_palette) and the export (trend_export).
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    using Span = TrendSpanBar::Span;

    explicit TrendPlot(QWidget* parent = nullptr);
    ~TrendPlot() override;

    QCustomPlot* plot() const { return plot_; }
    TrendCursors& cursors() const { return *cursors_; }
    TrendReadout& readout() const { return *readout_; }
    TrendFaultTicks& faultTicks() const { return *faults_; }
    TrendValueAxis& valueAxis() const { return *valueAxis_; }

    // This span up to the newest reading; the time axis follows it again.
    void setSpan(Span span);
    // The module drawn (its curves, their breaks and its faults), owned by the window; none
    // draws nothing. The window sets it again before what it points to goes.
    void setModule(const ModuleHistory* module);
    const ModuleHistory* module() const { return module_; }
    // The module drawn has new readings.
    void liveChanged() { dirty_ = true; }
    // The module drawn is of an earlier recording: all of it, "返回实时" offered, until
    // showLive(), which brings back the span chosen before.
    void showRecording();
    void showLive();
    // The module and port shown, for the export's name and title.
    void setSubject(const TrendSubject& subject) { subject_ = subject; }
    const TrendSubject& subject() const { return subject_; }

    // Redraws what changed, the redraws spaced so that they take at most a tenth of the time.
    void redraw();
    // Reduces the history to the plot's pixel columns and redraws now, whatever the spacing of
    // redraws; for the benchmark, with what the redraws cost so far.
    void redrawNow();
    qint64 lastPlotNanoseconds() const { return lastPlotNs_; }
    qint64 totalPlotNanoseconds() const { return totalPlotNs_; }

    // The name proposed for an export of the view ("png" or "csv").
    QString proposedName(const QString& suffix) const;
    // The plot as it stands with a title, as a PNG file, ".png" added when missing; the path
    // written, empty when it could not be.
    QString savePng(const QString& path);
    // The view's readings as a recording, ".csv" added when missing; empty when written, else
    // why not.
    QString saveCsv(const QString& path);

    // Shown or not, a sensor's curve.
    void setCurveShown(int sensor, bool shown);
    bool curveShown(int sensor) const;
    // Whether a curve of the sensor is drawn: the module drawn has readings of it.
    bool hasCurve(int sensor) const { return graphs_.count(sensor) > 0 && shown().has(sensor); }
    int highlighted() const { return highlighted_; }
    // The curve menu of a sensor's curve at `at` (global): all curves, none, only it, it hidden
    // or shown; a legend elsewhere offers it too.
    void showCurveMenu(int sensor, const QPoint& at);
    // Whether the legend stands beside the curves; off, the curves take its width, a legend
    // elsewhere (the window's table) says which is which. An exported picture has it anyway.
    void setOwnLegend(bool own);
    bool ownLegend() const { return ownLegend_; }

    // The lowest, highest and mean reading of each curve shown over the view as last drawn; a
    // curve hidden, or with no reading in view, has none.
    const std::map<int, TrendStats>& viewStats() const { return viewStats_; }

public slots:
    // Draws the sensor's curve wider and over the others, shown; the same again, or 0, draws
    // it as the others.
    void highlight(int sensor);

signals:
    // Its buttons that need the window: "打开记录…", "导出 PNG…", "导出 CSV…", "返回实时".
    void openRecordingClicked();
    void exportClicked();
    void exportCsvClicked();
    void liveClicked();
    // viewStats() changed: the view moved, a curve was shown or hidden, readings came.
    void viewStatsChanged();
    // A curve came, or was shown, hidden or highlighted, or no longer: a legend elsewhere follows.
    void curveLooksChanged();

private:
    const TrendHistory& shown() const { return module_ ? module_->trend() : nothing_; }
    void draw();
    // A curve for each sensor that has none yet.
    void addGraphs(const std::vector<int>& sensors);
    // As many entries a column as `height` holds, then another column: every curve's entry
    // stays in sight, to be read and clicked, on a laptop's screen too.
    void fitLegend(int height);
    // The legend put beside the curves, or taken away and hidden.
    void placeLegend(bool beside);
    int sensorOf(const QCPAbstractPlottable* curve) const;
    void curvesChanged();
    std::vector<int> shownSensors() const;
    // What the curves shown read at the pointer and the cursors, again.
    void showPointer();
    void showCursors();
    // The failed polls of the module drawn within the view.
    std::vector<TrendFaultTicks::Tick> faultsIn(const QCPRange& view) const;

    const ModuleHistory* module_ = nullptr;
    const TrendHistory nothing_{0};
    bool showingRecording_ = false;
    Span liveSpan_ = Span::TenMinutes; // chosen for the live history, while a recording is shown
    TrendSubject subject_;

    QCustomPlot* plot_;
    TrendSpanBar* spanBar_;
    TrendValueAxis* valueAxis_;
    TrendCursors* cursors_;
    TrendFaultTicks* faults_;
    TrendReadout* readout_;
    QMenu* curveMenu_;
    QCPLayoutGrid* legendSide_; // the legend and the room under it, right of the curves
    bool ownLegend_ = true;
    std::map<int, QCPGraph*> graphs_;
    std::vector<int> drawnSensors_; // of the module drawn, as last drawn
    int highlighted_ = 0;
    std::map<int, TrendStats> viewStats_;

    bool dirty_ = true;
    QSize drawnFor_; // the curves' area the last drawing was made for
    QElapsedTimer sincePlot_;
    qint64 lastPlotNs_ = 0;
    qint64 totalPlotNs_ = 0;
};
