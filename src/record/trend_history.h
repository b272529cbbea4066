// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

// The temperatures seen so far, a curve a sensor, in bounded memory. Each sample is 16 bytes
// (time, minimum, maximum). A curve's samples lie in levels, the newest at full resolution and
// each older level made of pairs of the one after it, keeping their minimum and maximum: half a
// curve's share of the budget is full resolution, the rest sixteen levels each twice as coarse
// as the one before. So older spans grow coarser, every sample of a level stands for the same
// span, far narrower than a pixel column of the whole run, and no peak leaves the picture.
class TrendHistory {
public:
    struct Sample {
        double time; // seconds since the epoch
        float min;
        float max;
    };
    // An extreme of one pixel column, at the time it was seen.
    struct Point {
        double time;
        double value;
    };

    static constexpr qint64 kDefaultBudgetBytes = qint64(256) * 1024 * 1024;

    explicit TrendHistory(qint64 budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

    void append(int sensor, double time, double value);
    void clear() { curves_.clear(); }

    std::vector<int> sensors() const;
    const std::deque<Sample>* samples(int sensor) const;
    qint64 sampleCount() const;
    // What the samples take, containers included.
    qint64 bytes() const;
    bool empty() const { return curves_.empty(); }
    double firstTime() const;
    double lastTime() const;

    // The curve of `sensor` between t0 and t1 reduced to `columns` pixel columns: in each,
    // its lowest and highest sample at the times they were seen, in time order, plus the
    // neighbours just outside so the line runs to the edges. At most 2 * columns + 2 points.
    void decimate(int sensor, double t0, double t1, int columns, std::vector<Point>& out) const;

    static constexpr int kCoarseLevels = 16;

private:
    struct Curve {
        std::deque<Sample> samples;                     // oldest first: coarsest level first
        std::array<qint64, kCoarseLevels + 1> counts{}; // samples in each level, 0 the finest
    };
    void compact(Curve& curve);
    qint64 perCurveLimit() const;

    qint64 budget_;
    std::map<int, Curve> curves_;
};
