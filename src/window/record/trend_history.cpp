// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_history.h"

#include <algorithm>
#include <limits>

namespace {
// libstdc++ keeps a deque in 512-byte blocks and a map of pointers to them; an empty deque
// already holds one block and a map of eight. A block costs the allocator's header too, and its
// pointer room to grow in the map.
constexpr qint64 kDequeBlockBytes = 512;
constexpr qint64 kSamplesPerBlock = kDequeBlockBytes / qint64(sizeof(TrendHistory::Sample));
constexpr qint64 kMallocHeaderBytes = 16;
constexpr qint64 kBlockBytes = kDequeBlockBytes + kMallocHeaderBytes + 2 * qint64(sizeof(void*));
constexpr qint64 kLevelBytes = kBlockBytes + 8 * qint64(sizeof(void*));
constexpr qint64 kMapNodeBytes = 48;
constexpr qint64 kSmallestLimit = 1024;

qint64 levelBytes(const std::deque<TrendHistory::Sample>& level) {
    return qint64(level.size()) / kSamplesPerBlock * kBlockBytes + kLevelBytes;
}

const auto kBefore = [](const TrendHistory::Sample& s, double t) { return s.time < t; };
const auto kAfter = [](double t, const TrendHistory::Sample& s) { return t < s.time; };
} // namespace

qint64 TrendHistory::perCurveLimit() const {
    const qint64 curves = std::max<qint64>(1, qint64(curves_.size()));
    const qint64 fixed = qint64(sizeof(Curve)) + kMapNodeBytes + (kCoarseLevels + 1) * kLevelBytes;
    return std::max(kSmallestLimit, (budget_ / curves - fixed) * kSamplesPerBlock / kBlockBytes);
}

void TrendHistory::push(Level& level, int k, const Sample& sample) {
    level.push_back(sample);
    // The coarser level behind covers what this one drops.
    if (qint64(level.size()) > (k == 0 ? fineLimit_ : coarseLimit_))
        level.pop_front();
}

// After the curve's last reading, in every level; each level's next reading opens a sample.
void TrendHistory::addBreak(Curve& curve) {
    const double after = curve.levels[0].back().time;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k <= kCoarseLevels; ++k) {
        push(curve.levels[size_t(k)], k, {after, nan, nan});
        curve.open[size_t(k)] = 0;
    }
}

void TrendHistory::append(int sensor, double time, double value) {
    // A sample holds a float: a reading beyond its range would become infinite.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return;
    auto found = curves_.find(sensor);
    if (found == curves_.end()) {
        found = curves_.emplace(sensor, Curve{}).first;
        updateLimits();
    }
    Curve& curve = found->second;
    if (!curve.levels[0].empty()) {
        // Time never runs back within a curve (a clock set back), so every level stays in order.
        time = std::max(time, curve.levels[0].back().time);
        if (curve.epoch != epoch_ || round_ - curve.round > kRoundsMissed + 1)
            addBreak(curve);
    }
    curve.round = round_;
    curve.epoch = epoch_;
    const float v = float(value);
    quint32 stride = 1;
    for (int k = 0; k <= kCoarseLevels; ++k) {
        Level& level = curve.levels[size_t(k)];
        quint32& open = curve.open[size_t(k)];
        if (open == 0 || open == stride) {
            push(level, k, {time, v, v});
            open = 1;
        } else {
            Sample& last = level.back();
            last.min = std::min(last.min, v);
            last.max = std::max(last.max, v);
            ++open;
        }
        stride *= kFanOut;
    }
}

void TrendHistory::clear() {
    curves_.clear();
    round_ = 0;
    epoch_ = 0;
    updateLimits();
}

// A curve's share shrinks when another curve comes: each curve gives up the samples past it at
// once. The coarsest level, a sample for every 8^8 readings, would take centuries at a poll a
// millisecond to pass its share.
void TrendHistory::updateLimits() {
    const qint64 limit = perCurveLimit();
    fineLimit_ = std::max<qint64>(2, limit / 2);
    coarseLimit_ = std::max<qint64>(2, (limit - fineLimit_) / kCoarseLevels);
    for (auto& [sensor, curve] : curves_) {
        for (int k = 0; k <= kCoarseLevels; ++k) {
            Level& level = curve.levels[size_t(k)];
            const qint64 excess = qint64(level.size()) - (k == 0 ? fineLimit_ : coarseLimit_);
            if (excess > 0)
                level.erase(level.begin(), level.begin() + qsizetype(excess));
        }
    }
}

std::vector<int> TrendHistory::sensors() const {
    std::vector<int> out;
    for (const auto& [sensor, curve] : curves_)
        out.push_back(sensor);
    return out;
}

const std::deque<TrendHistory::Sample>* TrendHistory::samples(int sensor, int level) const {
    const auto found = curves_.find(sensor);
    if (found == curves_.end() || level < 0 || level > kCoarseLevels)
        return nullptr;
    return &found->second.levels[size_t(level)];
}

qint64 TrendHistory::sampleCount() const {
    qint64 count = 0;
    for (const auto& [sensor, curve] : curves_)
        for (const Level& level : curve.levels)
            count += qint64(level.size());
    return count;
}

qint64 TrendHistory::bytes() const {
    qint64 total = 0;
    for (const auto& [sensor, curve] : curves_) {
        total += qint64(sizeof(curve)) + kMapNodeBytes;
        for (const Level& level : curve.levels)
            total += levelBytes(level);
    }
    return total;
}

double TrendHistory::firstTime() const {
    double first = std::numeric_limits<double>::infinity();
    for (const auto& [sensor, curve] : curves_)
        if (!curve.levels[kCoarseLevels].empty())
            first = std::min(first, curve.levels[kCoarseLevels].front().time);
    return first;
}

double TrendHistory::lastTime() const {
    double last = -std::numeric_limits<double>::infinity();
    for (const auto& [sensor, curve] : curves_)
        if (!curve.levels[0].empty())
            last = std::max(last, curve.levels[0].back().time);
    return last;
}

void TrendHistory::decimate(int sensor, double t0, double t1, int columns, std::vector<Point>& out) const {
    out.clear();
    const auto found = curves_.find(sensor);
    if (found == curves_.end() || columns <= 0 || !(t1 > t0))
        return;
    const Curve& curve = found->second;

    // The coarsest level with a sample for every column in view, else the readings themselves.
    int finest = 0;
    for (int k = kCoarseLevels; k > 0; --k) {
        const Level& level = curve.levels[size_t(k)];
        const auto from = std::lower_bound(level.begin(), level.end(), t0, kBefore);
        if (std::upper_bound(from, level.end(), t1, kAfter) - from >= columns) {
            finest = k;
            break;
        }
    }
    // That level as far back as it reaches; before its oldest sample, the coarser ones.
    struct Run {
        int level;
        Level::const_iterator begin, end;
        Level::const_iterator limit; // where the next finer level takes over
    };
    std::vector<Run> runs;
    double until = std::numeric_limits<double>::infinity();
    for (int k = finest; k <= kCoarseLevels; ++k) {
        const Level& level = curve.levels[size_t(k)];
        if (level.empty())
            continue;
        const auto from = std::lower_bound(level.begin(), level.end(), t0, kBefore);
        const auto limit = until < std::numeric_limits<double>::infinity()
                               ? std::lower_bound(from, level.end(), until, kBefore)
                               : level.end();
        runs.push_back({k, from, std::min(std::upper_bound(from, level.end(), t1, kAfter), limit), limit});
        if (level.front().time <= t0)
            break;
        until = std::min(until, level.front().time);
    }
    if (runs.empty())
        return;

    const double perColumn = double(columns) / (t1 - t0);
    int column = -1;
    Sample low{}, high{};
    const auto flush = [&] {
        if (column < 0)
            return;
        if (low.time == high.time && low.min == high.max) {
            out.push_back({low.time, double(low.min)});
        } else if (low.time <= high.time) {
            out.push_back({low.time, double(low.min)});
            out.push_back({high.time, double(high.max)});
        } else {
            out.push_back({high.time, double(high.max)});
            out.push_back({low.time, double(low.min)});
        }
    };
    const auto take = [&](const Sample& s) {
        if (s.isBreak()) {
            flush();
            out.push_back({s.time, std::numeric_limits<double>::quiet_NaN()});
            column = -1; // what follows in the same column is drawn apart
            return;
        }
        const int c = std::clamp(int((s.time - t0) * perColumn), 0, columns - 1);
        if (c != column) {
            flush();
            column = c;
            low = high = s;
            return;
        }
        if (s.min < low.min)
            low = s;
        if (s.max > high.max)
            high = s;
    };

    // The sample just before the view is drawn where it was, so the line runs in from the edge;
    // a coarser one may hold readings in view, so it counts for the first column too. A break
    // there: nothing runs in.
    const Run& oldest = runs.back();
    if (oldest.begin != curve.levels[size_t(oldest.level)].begin() && !(oldest.begin - 1)->isBreak()) {
        const Sample& s = *(oldest.begin - 1);
        out.push_back({s.time, 0.5 * (double(s.min) + double(s.max))});
        if (oldest.level > 0)
            take({t0, s.min, s.max});
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        for (auto it = run->begin; it != run->end; ++it)
            take(*it);
    flush();
    // Out at the right edge: the next sample after the view, in the oldest run that has one
    // (a run covers the time before the next finer one's), else the newest reading, which a
    // coarser level's last sample holds but starts before. Nothing runs out into a break.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->end == run->limit)
            continue;
        if (!run->end->isBreak())
            out.push_back({run->end->time, 0.5 * (double(run->end->min) + double(run->end->max))});
        return;
    }
    const Level& readings = curve.levels[0];
    if (runs.front().level > 0 && (out.empty() || readings.back().time > out.back().time))
        out.push_back({readings.back().time, double(readings.back().min)});
}
