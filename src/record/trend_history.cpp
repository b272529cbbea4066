// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_history.h"

#include <algorithm>
#include <limits>

namespace {
// libstdc++ keeps a deque in 512-byte blocks and a map of pointers to them.
constexpr qint64 kDequeBlockBytes = 512;
// With the header's 16-byte Sample, 32 samples fill a block.
constexpr qint64 kSamplesPerBlock = kDequeBlockBytes / qint64(sizeof(TrendHistory::Sample));
constexpr qint64 kSmallestLimit = 1024;
} // namespace

// The budget is split evenly over the curves; a sample costs its size, its share of the
// block-pointer map, and one byte more: 16 + 8/32 (0 in integer division) + 1 = 17, so the default
// 256 MiB with one curve allows 15790320 samples, and never fewer than 1024.
qint64 TrendHistory::perCurveLimit() const {
    const qint64 curves = std::max<qint64>(1, qint64(curves_.size()));
    const qint64 perSample = qint64(sizeof(Sample)) + qint64(sizeof(void*)) / kSamplesPerBlock + 1;
    return std::max(kSmallestLimit, budget_ / curves / perSample);
}

void TrendHistory::append(int sensor, double time, double value) {
    // Non-finite values are dropped so that every stored min and max compares.
    if (!std::isfinite(value))
        return;
    Curve& curve = curves_[sensor];
    curve.samples.push_back({time, float(value), float(value)});
    ++curve.counts[0];
    compact(curve);
}

// A level past its share hands its oldest half, in pairs, to the next coarser level, which lies
// just before it; the coarsest level merges its oldest pairs within itself.
void TrendHistory::compact(Curve& curve) {
    // Half the limit is the finest level; the other half is shared by the sixteen coarse levels: a
    // limit of 1024 gives 512 and 32.
    const qint64 limit = perCurveLimit();
    const qint64 fine = std::max<qint64>(2, limit / 2);
    const qint64 coarse = std::max<qint64>(2, (limit - fine) / kCoarseLevels);
    auto& s = curve.samples;
    for (int level = 0; level <= kCoarseLevels; ++level) {
        const qint64 share = level == 0 ? fine : coarse;
        const qint64 count = curve.counts[size_t(level)];
        if (count <= share)
            continue;
        // Samples lie coarsest first, so this level begins at the size less its own count and
        // those of all finer levels.
        qint64 start = qint64(s.size());
        for (int j = 0; j <= level; ++j)
            start -= curve.counts[size_t(j)];
        // A quarter of the count in pairs consumes half the level, its oldest: 513 samples give
        // 128 pairs, 256 samples merged into 128.
        const qint64 pairs = std::max<qint64>(1, count / 4);
        for (qint64 i = 0; i < pairs; ++i) {
            const Sample& a = s[size_t(start + 2 * i)];
            const Sample& b = s[size_t(start + 2 * i + 1)];
            // Written in place at start+i, which never overtakes the pair still to be read at
            // start+2i; the merged sample keeps the earlier time.
            s[size_t(start + i)] = {a.time, std::min(a.min, b.min), std::max(a.max, b.max)};
        }
        s.erase(s.begin() + qsizetype(start + pairs), s.begin() + qsizetype(start + 2 * pairs));
        curve.counts[size_t(level)] -= 2 * pairs;
        // The merged samples now sit at the start of this level, right after the coarser one, so
        // moving the count hands them over; at the coarsest level the count drops by pairs net.
        curve.counts[size_t(std::min(level + 1, kCoarseLevels))] += pairs;
    }
}

std::vector<int> TrendHistory::sensors() const {
    std::vector<int> out;
    for (const auto& [sensor, curve] : curves_)
        out.push_back(sensor);
    return out;
}

const std::deque<TrendHistory::Sample>* TrendHistory::samples(int sensor) const {
    const auto found = curves_.find(sensor);
    return found == curves_.end() ? nullptr : &found->second.samples;
}

qint64 TrendHistory::sampleCount() const {
    qint64 count = 0;
    for (const auto& [sensor, curve] : curves_)
        count += qint64(curve.samples.size());
    return count;
}

qint64 TrendHistory::bytes() const {
    qint64 total = 0;
    for (const auto& [sensor, curve] : curves_) {
        const qint64 blocks = qint64(curve.samples.size()) / kSamplesPerBlock + 1;
        total += blocks * (kDequeBlockBytes + qint64(sizeof(void*))) + qint64(sizeof(curve)) + 48;
    }
    return total;
}

double TrendHistory::firstTime() const {
    double first = std::numeric_limits<double>::infinity();
    for (const auto& [sensor, curve] : curves_)
        if (!curve.samples.empty())
            first = std::min(first, curve.samples.front().time);
    return first;
}

double TrendHistory::lastTime() const {
    double last = -std::numeric_limits<double>::infinity();
    for (const auto& [sensor, curve] : curves_)
        if (!curve.samples.empty())
            last = std::max(last, curve.samples.back().time);
    return last;
}

void TrendHistory::decimate(int sensor, double t0, double t1, int columns, std::vector<Point>& out) const {
    out.clear();
    const std::deque<Sample>* curve = samples(sensor);
    // Nothing for an unknown sensor, an empty curve, no columns, or a t1 not above t0 (NaN
    // included).
    if (!curve || curve->empty() || columns <= 0 || !(t1 > t0))
        return;
    const auto byTime = [](const Sample& s, double t) { return s.time < t; };
    // The search requires samples in time order; the sample just before t0 is added by its
    // maximum.
    auto it = std::lower_bound(curve->begin(), curve->end(), t0, byTime);
    if (it != curve->begin()) {
        const Sample& before = *(it - 1);
        out.push_back({before.time, double(before.max)});
    }
    const double perColumn = double(columns) / (t1 - t0);
    while (it != curve->end() && it->time <= t1) {
        // Column of a sample, clamped so t1 itself lands in the last one: 100 columns over 10 s
        // put 3.47 s in column 34, and 10 s in 99.
        const int column = std::min(columns - 1, int((it->time - t0) * perColumn));
        // The lowest and highest sample of this column, and when each was seen.
        Sample low = *it, high = *it;
        for (++it; it != curve->end() && it->time <= t1 &&
                   std::min(columns - 1, int((it->time - t0) * perColumn)) == column;
             ++it) {
            if (it->min < low.min)
                low = *it;
            if (it->max > high.max)
                high = *it;
        }
        // One point when the column's lowest and highest are the same single-valued sample,
        // otherwise both in time order, low first on equal times.
        if (low.time == high.time && low.min == high.max) {
            out.push_back({low.time, double(low.min)});
        } else if (low.time <= high.time) {
            out.push_back({low.time, double(low.min)});
            out.push_back({high.time, double(high.max)});
        } else {
            out.push_back({high.time, double(high.max)});
            out.push_back({low.time, double(low.min)});
        }
    }
    // The first sample after t1, by its minimum, carries the line to the right edge.
    if (it != curve->end())
        out.push_back({it->time, double(it->min)});
}
