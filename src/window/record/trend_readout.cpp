// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_readout.h"

#include "record/trend_palette.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// Only values drawn within this many pixels of the pointer are read out.
constexpr double kReachPixels = 12;
constexpr double kSecondsADay = 24 * 3600;
} // namespace

TrendReadout::TrendReadout(QWidget* parent) : QLabel(parent) {
    setObjectName("readout");
    setWordWrap(true);
    setMinimumHeight(2 * fontMetrics().lineSpacing());
}

void TrendReadout::showAt(const QCustomPlot* plot, const std::map<int, QCPGraph*>& graphs, double key) {
    // Only values drawn within a few pixels of the pointer: elsewhere there is nothing to read.
    const double pixel = plot->xAxis->range().size() / std::max(1, plot->axisRect()->width());
    QStringList parts;
    for (const auto& [sensor, graph] : graphs) {
        if (!graph->visible() || graph->data()->isEmpty())
            continue;
        auto it = graph->data()->findBegin(key, true);
        auto best = it;
        if (it != graph->data()->constEnd() && it + 1 != graph->data()->constEnd() &&
            std::abs((it + 1)->key - key) < std::abs(it->key - key))
            best = it + 1;
        if (best == graph->data()->constEnd() || std::abs(best->key - key) > kReachPixels * pixel)
            continue;
        parts << QStringLiteral("%1 %2").arg(trendName(sensor)).arg(best->value, 0, 'f', 2);
    }
    if (!parts.isEmpty()) {
        const QString format = plot->xAxis->range().size() > kSecondsADay ? QStringLiteral("MM-dd HH:mm:ss")
                                                                          : QStringLiteral("HH:mm:ss");
        parts.prepend(QDateTime::fromMSecsSinceEpoch(qint64(key * 1000.0)).toString(format));
    }
    setText(parts.join(QStringLiteral("  ")));
}
