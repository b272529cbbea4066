// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

// The temperatures seen so far, a curve a sensor, in bounded memory, ready to be drawn at any
// zoom without walking every reading. Each curve keeps levels of the same readings: level 0 the
// readings as they came, each coarser level a sample for every eight of the level before, with
// their minimum and maximum, so no peak leaves the picture. A redraw takes the coarsest level
// that still has a sample for every pixel column, so its cost follows the columns, not the run.
// Half a curve's share of the budget is level 0; the coarser levels share the rest. Each level
// drops its oldest samples past its share, which the next coarser one still covers, so older
// spans grow coarser and however long the run, memory stays within the budget.
//
// A curve breaks where its readings went missing: before the next reading after breakAll(), or
// after more than kRoundsMissed rounds (polls, nextRound()) without one. A break is a sample of
// its own in every level (min and max NaN) and closes the open sample of each coarser level, so
// no sample, however coarse, spans one; decimate() hands the plot a NaN point there.
class TrendHistory {
public:
    // 16 bytes: a reading, or for a coarser level the span from `time` to the next sample; or a
    // break after the reading at `time`, min and max NaN.
    struct Sample {
        double time; // seconds since the epoch
        float min;
        float max;
        bool isBreak() const { return std::isnan(min); }
    };
    // An extreme of one pixel column, at the time it was seen.
    struct Point {
        double time;
        double value;
    };

    static constexpr qint64 kDefaultBudgetBytes = qint64(256) * 1024 * 1024;
    static constexpr int kFanOut = 8;
    static constexpr int kCoarseLevels = 8;
    // One missed poll is joined over; two in a row break the curve.
    static constexpr quint64 kRoundsMissed = 1;

    explicit TrendHistory(qint64 budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) { updateLimits(); }

    void append(int sensor, double time, double value);
    // A new round of readings (a poll): a curve that had none for more than kRoundsMissed
    // rounds breaks before its next one.
    void nextRound() { ++round_; }
    // Every curve breaks before its next reading: the line was lost or the polling moved.
    void breakAll() { ++epoch_; }
    void clear();
    void setBudget(qint64 budgetBytes) {
        budget_ = budgetBytes;
        updateLimits();
    }

    std::vector<int> sensors() const;
    bool has(int sensor) const { return curves_.count(sensor) > 0; }
    // One level of a curve, oldest first; nothing for a sensor never seen.
    const std::deque<Sample>* samples(int sensor, int level = 0) const;
    // Samples kept, every level counted.
    qint64 sampleCount() const;
    // What the samples take, containers included.
    qint64 bytes() const;
    bool empty() const { return curves_.empty(); }
    double firstTime() const;
    double lastTime() const;

    // The curve of `sensor` between t0 and t1 reduced to `columns` pixel columns: in each, its
    // lowest and highest value, in time order, plus a neighbour just outside each edge so the
    // line runs to it; at a break a point whose value is NaN, and nothing runs across it. At most
    // 2 * columns + 2 points, and 3 more a break in view.
    void decimate(int sensor, double t0, double t1, int columns, std::vector<Point>& out) const;

private:
    using Level = std::deque<Sample>;
    struct Curve {
        std::array<Level, kCoarseLevels + 1> levels;   // 0 the readings as they came
        std::array<quint32, kCoarseLevels + 1> open{}; // readings in each level's last sample
        quint64 round = 0;                             // of the last reading
        quint64 epoch = 0;
    };
    void addBreak(Curve& curve);
    void push(Level& level, int k, const Sample& sample);
    qint64 perCurveLimit() const;
    void updateLimits(); // a curve's share, again whenever the curves change; trims to it

    qint64 budget_;
    qint64 fineLimit_ = 0;   // level 0's samples a curve
    qint64 coarseLimit_ = 0; // each coarser level's
    std::map<int, Curve> curves_;
    quint64 round_ = 0;
    quint64 epoch_ = 0;
};
