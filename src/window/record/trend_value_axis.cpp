// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_value_axis.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

TrendValueAxis::TrendValueAxis(QCPAxis* values, QObject* parent) : QObject(parent), values_(values) {}

void TrendValueAxis::fit(double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high))
        return;
    const double margin = std::max(0.5, (high - low) * 0.05);
    values_->setRange(low - margin, high + margin);
}
