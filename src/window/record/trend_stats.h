// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

class TrendHistory;

// What a curve's readings over a span come to.
struct TrendStats {
    double min;
    double max;
    double mean;
    bool exact; // the mean of every reading; else of the coarser samples kept for older spans

    bool operator==(const TrendStats&) const = default;
};

// The readings of `sensor` from t0 to t1; none when it read nothing then.
std::optional<TrendStats> statsOver(const TrendHistory& history, int sensor, double t0, double t1);
