// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_readout.h"

#include "record/trend_cursors.h"
#include "record/trend_faults.h"
#include "record/trend_history.h"
#include "record/trend_palette.h"
#include "record/trend_span.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// Only values drawn within this many pixels of the pointer or a cursor are read out.
constexpr double kReachPixels = 12;
// Statistics walk at most about this many samples a curve: past it, a coarser level.
constexpr qsizetype kStatsSamples = 50'000;
const QString kBreak = QStringLiteral("&emsp;"); // between entries: a line may wrap here

// A sensor's name in its colour and what follows it, joined by no-break spaces.
QString entry(int sensor, const QString& text) {
    QString glued = text;
    glued.replace(QLatin1Char(' '), QChar(0x00A0));
    return QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3")
        .arg(trendColour(sensor).name(), trendName(sensor), glued.toHtmlEscaped());
}

QString degrees(double value) {
    return QStringLiteral("%1 °C").arg(value, 0, 'f', 2);
}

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
} // namespace

std::optional<double> readingNear(const TrendHistory& history, int sensor, double time, double reach) {
    const std::deque<TrendHistory::Sample>* readings = history.samples(sensor, 0);
    if (!readings || readings->empty())
        return std::nullopt;
    auto after = std::lower_bound(readings->begin(), readings->end(), time,
                                  [](const TrendHistory::Sample& s, double t) { return s.time < t; });
    // The readings either side, over the breaks between them.
    auto left = after, right = after;
    while (left != readings->begin() && (left - 1)->isBreak())
        --left;
    while (right != readings->end() && right->isBreak())
        ++right;
    std::optional<double> best;
    double distance = reach;
    if (left != readings->begin() && std::abs((left - 1)->time - time) <= distance) {
        best = double((left - 1)->min);
        distance = std::abs((left - 1)->time - time);
    }
    if (right != readings->end() && std::abs(right->time - time) <= distance)
        best = double(right->min);
    return best;
}

std::optional<TrendStats> statsOver(const TrendHistory& history, int sensor, double t0, double t1) {
    const auto before = [](const TrendHistory::Sample& s, double t) { return s.time < t; };
    const auto after = [](double t, const TrendHistory::Sample& s) { return t < s.time; };
    if (!history.has(sensor))
        return std::nullopt;
    // The finest level that reaches back to t0; else the one that reaches furthest back.
    int start = 0;
    double earliest = std::numeric_limits<double>::infinity();
    for (int level = 0; level <= TrendHistory::kCoarseLevels; ++level) {
        const std::deque<TrendHistory::Sample>* samples = history.samples(sensor, level);
        if (samples->empty())
            continue;
        if (samples->front().time <= t0) {
            start = level;
            break;
        }
        if (samples->front().time < earliest) {
            earliest = samples->front().time;
            start = level;
        }
    }
    for (int level = start; level <= TrendHistory::kCoarseLevels; ++level) {
        const std::deque<TrendHistory::Sample>* samples = history.samples(sensor, level);
        if (samples->empty())
            return std::nullopt;
        const bool coarsest = level == TrendHistory::kCoarseLevels;
        auto from = std::lower_bound(samples->begin(), samples->end(), t0, before);
        // A coarser sample that starts before t0 holds readings after it too.
        if (level > 0 && from != samples->begin())
            --from;
        const auto to = std::upper_bound(from, samples->end(), t1, after);
        if (!coarsest && to - from > kStatsSamples)
            continue;
        TrendStats stats{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0,
                         level == 0};
        double sum = 0;
        qint64 count = 0;
        for (auto it = from; it != to; ++it) {
            if (!std::isfinite(it->min) || !std::isfinite(it->max))
                continue;
            stats.min = std::min(stats.min, double(it->min));
            stats.max = std::max(stats.max, double(it->max));
            sum += (double(it->min) + double(it->max)) / 2;
            ++count;
        }
        if (count == 0)
            return std::nullopt;
        stats.mean = sum / double(count);
        return stats;
    }
    return std::nullopt;
}

TrendReadout::TrendReadout(QWidget* parent) : QLabel(parent) {
    setObjectName("readout");
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMinimumHeight(3 * fontMetrics().lineSpacing());
    setToolTip(TrendCursors::help() + QLatin1Char('\n') + TrendFaultTicks::key());
}

void TrendReadout::showPointer(const QCustomPlot* plot, const std::map<int, QCPGraph*>& graphs,
                               std::optional<double> key) {
    QStringList parts;
    if (key) {
        // Only values drawn within a few pixels of the pointer: elsewhere there is nothing to read.
        const double reach = kReachPixels * secondsAPixel(plot);
        for (const auto& [sensor, graph] : graphs) {
            if (!graph->visible() || graph->data()->isEmpty())
                continue;
            // The nearest point drawn on either side, over the breaks between: a reading just
            // before a break is read from its right as well as from its left.
            const auto begin = graph->data()->constBegin(), end = graph->data()->constEnd();
            auto right = graph->data()->findBegin(*key, false);
            auto left = right;
            while (right != end && !std::isfinite(right->value))
                ++right;
            while (left != begin && !std::isfinite((left - 1)->value))
                --left;
            auto best = end;
            double distance = reach;
            for (auto candidate : {left == begin ? end : left - 1, right}) {
                if (candidate != end && std::abs(candidate->key - *key) <= distance) {
                    best = candidate;
                    distance = std::abs(candidate->key - *key);
                }
            }
            if (best != graph->data()->constEnd())
                parts << entry(sensor, degrees(best->value));
        }
        if (!parts.isEmpty())
            parts.prepend(QStringLiteral("<b>%1</b>").arg(timeText(*key, plot->xAxis->range())));
    }
    pointer_ = parts.join(kBreak);
    compose();
}

void TrendReadout::showCursors(const QCustomPlot* plot, const TrendHistory& history,
                               const std::vector<int>& sensors, std::optional<double> a,
                               std::optional<double> b) {
    QStringList parts;
    const QCPRange view = plot->xAxis->range();
    const double reach = kReachPixels * secondsAPixel(plot);
    if (!a && !b) {
        parts << QStringLiteral("<i>%1</i>").arg(TrendCursors::help().toHtmlEscaped());
    } else if (a && b) {
        parts << QStringLiteral("<b>A</b>&nbsp;%1 → <b>B</b>&nbsp;%2")
                     .arg(timeText(*a, view), timeText(*b, view));
        parts << QStringLiteral("Δt&nbsp;%1").arg(durationText(*b - *a).replace(' ', QChar(0x00A0)));
        for (int sensor : sensors) {
            const auto atA = readingNear(history, sensor, *a, reach);
            const auto atB = readingNear(history, sensor, *b, reach);
            if (atA && atB)
                parts << entry(sensor, QStringLiteral("Δ %1%2 °C")
                                           .arg(*atB - *atA >= 0 ? QStringLiteral("+") : QString())
                                           .arg(*atB - *atA, 0, 'f', 2));
        }
    } else {
        const double at = a ? *a : *b;
        parts << QStringLiteral("<b>%1</b>&nbsp;%2").arg(a ? "A" : "B", timeText(at, view));
        for (int sensor : sensors)
            if (const auto value = readingNear(history, sensor, at, reach))
                parts << entry(sensor, degrees(*value));
    }
    cursors_ = parts.join(kBreak);
    compose();
}

void TrendReadout::showStats(const TrendHistory& history, const std::vector<int>& sensors,
                             const QCPRange& view) {
    QStringList parts;
    for (int sensor : sensors) {
        const auto stats = statsOver(history, sensor, view.lower, view.upper);
        if (!stats)
            continue;
        parts << entry(sensor, QStringLiteral("%1 / %2 / %3%4")
                                   .arg(stats->min, 0, 'f', 2)
                                   .arg(stats->max, 0, 'f', 2)
                                   .arg(stats->exact ? QString() : QStringLiteral("≈"))
                                   .arg(stats->mean, 0, 'f', 2));
    }
    if (!parts.isEmpty())
        parts.prepend(QStringLiteral("<b>视图内 最小 / 最大 / 平均 °C</b>"));
    stats_ = parts.join(kBreak);
    compose();
}

void TrendReadout::compose() {
    QStringList lines;
    for (const QString* line : {&pointer_, &cursors_, &stats_})
        lines << (line->isEmpty() ? QStringLiteral("&nbsp;") : *line);
    setText(lines.join(QStringLiteral("<br>")));
}
