// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_stats.h"

#include "record/trend_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Statistics walk at most about this many samples a curve: past it, a coarser level.
constexpr qsizetype kStatsSamples = 50'000;
} // namespace

// Chooses one sample level, then over the samples timed within [t0, t1] takes the lowest min, the
// highest max and the mean of each sample's midpoint; the last field is true only when level 0 is
// used.
std::optional<TrendStats> statsOver(const TrendHistory& history, int sensor, double t0, double t1) {
    const auto before = [](const TrendHistory::Sample& s, double t) { return s.time < t; };
    const auto after = [](double t, const TrendHistory::Sample& s) { return t < s.time; };
    if (!history.has(sensor))
        return std::nullopt;
    // The finest level that reaches back to t0; else the one that reaches furthest back.
    int start = 0;
    // Used when no level reaches back to t0: with level 0 starting at 100 s, level 1 at 40 s and
    // t0 = 10 s, start becomes 1.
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
    // From the chosen level on, a level with more than kStatsSamples samples in view gives way to
    // the next coarser one; the coarsest is taken whatever its count. An empty level ends the
    // search with no result.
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
            // A sample whose min or max is not finite adds nothing and is not counted.
            if (!std::isfinite(it->min) || !std::isfinite(it->max))
                continue;
            stats.min = std::min(stats.min, double(it->min));
            stats.max = std::max(stats.max, double(it->max));
            // Each sample counts once whatever its span: (1, 3) and (5, 5) give a mean of (2 + 5)
            // / 2 = 3.5.
            sum += (double(it->min) + double(it->max)) / 2;
            ++count;
        }
        // Every sample in view was skipped, or none was in view.
        if (count == 0)
            return std::nullopt;
        stats.mean = sum / double(count);
        return stats;
    }
    return std::nullopt;
}
