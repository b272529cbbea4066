// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_readout.h"

#include "record/trend_cursors.h"
#include "record/trend_faults.h"
#include "record/trend_history.h"
#include "record/trend_span.h"

#include <QTextLayout>
#include <QtMath>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// A reading off its curve's lines (a lone one's dot, a curve's end) is read within this many
// pixels of it: about a dot's size, so the pointer in a gap reads nothing.
constexpr double kReachPixels = 4;

double secondsAPixel(const QCustomPlot* plot) {
    return plot->xAxis->range().size() / std::max(1, plot->axisRect()->width());
}

QString durationText(double seconds) {
    const double magnitude = std::abs(seconds);
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    if (magnitude < 60)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    const qint64 whole = qRound64(magnitude);
    if (whole < 3600)
        return QStringLiteral("%1%2 min %3 s").arg(sign).arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1%2 h %3 min").arg(sign).arg(whole / 3600).arg(whole / 60 % 60);
}

std::map<int, TrendReading> readingsAt(const QCustomPlot* plot, const TrendHistory& history,
                                       const std::vector<int>& sensors, std::optional<double> time) {
    std::map<int, TrendReading> readings;
    if (!time)
        return readings;
    const double reach = kReachPixels * secondsAPixel(plot);
    for (int sensor : sensors)
        if (const auto reading = readingAt(history, sensor, *time, reach))
            readings.emplace(sensor, *reading);
    return readings;
}
} // namespace

std::optional<TrendReading> readingAt(const TrendHistory& history, int sensor, double time, double reach) {
    using Sample = TrendHistory::Sample;
    const std::deque<Sample>* level = history.samples(sensor, 0);
    if (!level || level->empty())
        return std::nullopt;
    // The finest level that still holds the time: older spans are kept as coarser samples only.
    bool coarse = false;
    for (int k = 1; k <= TrendHistory::kCoarseLevels && level->front().time > time; ++k) {
        const std::deque<Sample>* coarser = history.samples(sensor, k);
        if (coarser && !coarser->empty() && coarser->front().time <= time) {
            level = coarser;
            coarse = true;
        }
    }
    const auto of = [](const Sample& s) { return TrendReading{double(s.min), double(s.max)}; };
    std::optional<TrendReading> best;
    double distance = reach;
    const auto consider = [&](const Sample& sample, double at) {
        if (std::abs(at - time) <= distance) {
            best = of(sample);
            distance = std::abs(at - time);
        }
    };
    const auto after = std::upper_bound(level->begin(), level->end(), time,
                                        [](double t, const Sample& s) { return t < s.time; });
    if (after == level->begin()) { // before the curve
        if (!after->isBreak())
            consider(*after, after->time);
        return best;
    }
    const auto before = after - 1;
    if (before->isBreak()) {
        // In a gap: a reading either side only when the time is at it. A break is timed as the
        // reading before it.
        if (before != level->begin() && !(before - 1)->isBreak())
            consider(*(before - 1), before->time);
        if (after != level->end() && !after->isBreak())
            consider(*after, after->time);
        return best;
    }
    // Within a coarse sample's span, or before the break that ends it.
    if (coarse || (after != level->end() && after->isBreak()))
        return of(*before);
    if (after == level->end()) { // past the newest reading
        consider(*before, before->time);
        return best;
    }
    // On the line between two readings: the nearer.
    return time - before->time <= after->time - time ? of(*before) : of(*after);
}

QString readingText(const TrendReading& reading) {
    if (reading.exact())
        return QString::number(reading.low, 'f', 2);
    return QStringLiteral("%1…%2").arg(reading.low, 0, 'f', 2).arg(reading.high, 0, 'f', 2);
}

QString changeText(const TrendReading& from, const TrendReading& to) {
    const bool exact = from.exact() && to.exact();
    const double change = (to.low + to.high) / 2 - (from.low + from.high) / 2;
    return QStringLiteral("%1%2%3")
        .arg(exact ? QString() : QStringLiteral("≈"), change >= 0 ? QStringLiteral("+") : QString())
        .arg(change, 0, 'f', 2);
}

TrendReadout::TrendReadout(QWidget* parent) : QLabel(parent) {
    setObjectName("readout");
    setTextFormat(Qt::PlainText);
    // Two lines, however many sensors read and whatever the pointer does: the plot above keeps
    // its height. A narrow window cuts a line rather than widen or grow.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A line as high as its Chinese text lays out, in whatever font supplies the characters.
    QTextLayout sample(QStringLiteral("指针 A 00:00:00"), font());
    sample.beginLayout();
    const QTextLine line = sample.createLine();
    sample.endLayout();
    const int lineHeight = std::max(fontMetrics().lineSpacing(), qCeil(line.height()));
    setFixedHeight(2 * lineHeight + contentsMargins().top() + contentsMargins().bottom());
    setToolTip(TrendCursors::help() + QLatin1Char('\n') + TrendFaultTicks::key());
    compose();
}

void TrendReadout::showPointer(const QCustomPlot* plot, const TrendHistory& history,
                               const std::vector<int>& sensors, std::optional<double> pointer) {
    std::map<int, TrendReading> readings = readingsAt(plot, history, sensors, pointer);
    if (pointer == pointer_ && readings == atPointer_)
        return;
    pointer_ = pointer;
    atPointer_ = std::move(readings);
    pointerLine_ =
        pointer ? QStringLiteral("指针 %1").arg(timeText(*pointer, plot->xAxis->range())) : QString();
    compose();
    emit changed();
}

void TrendReadout::showCursors(const QCustomPlot* plot, const TrendHistory& history,
                               const std::vector<int>& sensors, std::optional<double> a,
                               std::optional<double> b) {
    std::map<int, TrendReading> atA = readingsAt(plot, history, sensors, a);
    std::map<int, TrendReading> atB = readingsAt(plot, history, sensors, b);
    const QCPRange view = plot->xAxis->range();
    QString line;
    if (a && b) {
        line = QStringLiteral("A %1 → B %2   Δt %3")
                   .arg(timeText(*a, view), timeText(*b, view), durationText(*b - *a));
    } else if (a || b) {
        line = QStringLiteral("%1 %2").arg(a ? "A" : "B", timeText(a ? *a : *b, view));
    } else {
        line = QStringLiteral("单击曲线区设光标 A、B，右键单击清除");
    }
    if (a == a_ && b == b_ && atA == atA_ && atB == atB_ && line == cursorLine_)
        return;
    a_ = a;
    b_ = b;
    atA_ = std::move(atA);
    atB_ = std::move(atB);
    cursorLine_ = line;
    compose();
    emit changed();
}

void TrendReadout::compose() {
    setText(pointerLine_ + QLatin1Char('\n') + cursorLine_);
}
