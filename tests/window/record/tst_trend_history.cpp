// SPDX-License-Identifier: GPL-3.0-or-later
// The history keeps every peak in bounded memory, and hands the plot a pixel column's lowest and
// highest value instead of every sample; a curve breaks where its readings went missing, at every
// zoom; a module keeps its failed polls.

#include "record/module_history.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace {
struct Extremes {
    double low = 1e300, high = -1e300;
};

// Sensor 2's readings, 0.05 s apart, its curve broken before each of `breaks` with 30 s more
// passing there: alternately the line lost, and two rounds without this curve's reading. A
// reading's value is 20 and a tenth of its number's last two digits, unless `value` gives one.
// The readings' times go to `times`.
TrendHistory brokenCurve(int readings, const QList<int>& breaks, qint64 budget, std::vector<double>& times,
                         const std::function<std::optional<double>(int)>& value = {}) {
    TrendHistory history(budget);
    double t = 1000.0;
    for (int i = 0; i < readings; ++i) {
        if (breaks.contains(i)) {
            t += 30.0;
            if (breaks.indexOf(i) % 2 == 0) {
                history.breakAll();
            } else {
                history.nextRound();
                history.nextRound();
            }
        }
        history.nextRound();
        const std::optional<double> given = value ? value(i) : std::nullopt;
        history.append(2, t, given ? *given : 20.0 + (i % 100) / 10.0);
        times.push_back(t);
        t += 0.05;
    }
    return history;
}

// The lowest and highest of the columns from `first` to `last`.
Extremes reach(const std::map<int, Extremes>& columns, int first, int last) {
    Extremes out;
    for (auto it = columns.lower_bound(first); it != columns.end() && it->first <= last; ++it) {
        out.low = std::min(out.low, it->second.low);
        out.high = std::max(out.high, it->second.high);
    }
    return out;
}
} // namespace

class TestTrendHistory : public QObject {
    Q_OBJECT

private slots:
    // Whatever the zoom, every column's lowest and highest reading is drawn in that column or
    // the one before (a coarser sample starts before the readings it holds), nothing is drawn
    // that was not read nearby, and the line runs in from the left edge and out at the right one.
    // With fewer readings than columns, each is drawn where it was.
    void decimationKeepsEachColumnsMinAndMax_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("columns");
        QTest::newRow("more samples than columns") << 200000 << 900;
        QTest::newRow("a coarser level") << 20000 << 900;
        QTest::newRow("fewer samples than columns") << 300 << 900;
        QTest::newRow("one column") << 1000 << 1;
    }
    void decimationKeepsEachColumnsMinAndMax() {
        QFETCH(int, samples);
        QFETCH(int, columns);
        TrendHistory history;
        QRandomGenerator random(7);
        std::vector<std::pair<double, double>> raw;
        for (int i = 0; i < samples; ++i) {
            const double t = 1000.0 + i * 0.05;
            const double v = 20 + random.bounded(1000) / 100.0 + (random.bounded(500) == 0 ? 50 : 0);
            raw.emplace_back(t, v);
            history.append(3, t, v);
        }
        // A window inside the data, so the neighbours outside it are drawn too.
        const double t0 = raw[size_t(samples / 10)].first + 0.01, t1 = raw[size_t(samples * 9 / 10)].first;
        std::vector<TrendHistory::Point> points;
        history.decimate(3, t0, t1, columns, points);
        QVERIFY(points.size() <= size_t(2 * columns + 2));
        QVERIFY(std::is_sorted(points.begin(), points.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
        QVERIFY(points.front().time <= t0);
        QVERIFY(points.back().time > t1);

        const auto columnOf = [&](double t) { return int(std::floor((t - t0) * columns / (t1 - t0))); };
        std::map<int, Extremes> read, drawn;
        for (const auto& [t, v] : raw) {
            Extremes& e = read[columnOf(t)];
            e.low = std::min(e.low, v);
            e.high = std::max(e.high, v);
        }
        for (const TrendHistory::Point& p : points) {
            Extremes& e = drawn[columnOf(p.time)];
            e.low = std::min(e.low, p.value);
            e.high = std::max(e.high, p.value);
        }
        for (int column = 0; column < columns; ++column) {
            const Extremes near = reach(drawn, column - 1, column);
            QVERIFY2(float(near.low) <= float(read[column].low) &&
                         float(near.high) >= float(read[column].high),
                     qPrintable(QString("column %1").arg(column)));
        }
        for (const auto& [column, e] : drawn) {
            const Extremes near = reach(read, column - 1, column + 1);
            QVERIFY(float(e.low) >= float(near.low) && float(e.high) <= float(near.high));
        }
        if (samples * 8 / 10 < columns) {
            for (const auto& [t, v] : raw) {
                const double time = t, value = v; // clang 14 captures no structured binding
                if (time >= t0 && time <= t1)
                    QVERIFY(std::any_of(points.begin(), points.end(), [&](const TrendHistory::Point& p) {
                        return p.time == time && float(p.value) == float(value);
                    }));
            }
        }
    }

    // A break stays a break at every zoom and every level, however the readings were merged or
    // dropped: no two points drawn joined across it, and both sides drawn. Breaks come from
    // breakAll() and from rounds without a reading, on and off a coarse sample's edge.
    void breaksSurviveEveryLevel_data() {
        QTest::addColumn<int>("readings");
        QTest::addColumn<QList<int>>("breaks"); // before these readings
        QTest::addColumn<qint64>("budget");
        QTest::newRow("the readings themselves")
            << 2000 << QList<int>{500, 501, 1337} << TrendHistory::kDefaultBudgetBytes;
        QTest::newRow("coarse levels, on their edges")
            << 300000 << QList<int>{4096, 32768, 262144} << TrendHistory::kDefaultBudgetBytes;
        QTest::newRow("coarse levels, off their edges")
            << 300000 << QList<int>{4095, 4097, 100003, 299999} << TrendHistory::kDefaultBudgetBytes;
        QTest::newRow("levels trimmed to their share")
            << 300000 << QList<int>{1000, 50001, 150000, 290000} << qint64(256 * 1024);
    }
    void breaksSurviveEveryLevel() {
        QFETCH(int, readings);
        QFETCH(QList<int>, breaks);
        QFETCH(qint64, budget);
        std::vector<double> times;
        const TrendHistory history = brokenCurve(readings, breaks, budget, times);
        QVERIFY(history.bytes() <= budget);
        std::vector<std::pair<double, double>> views{{history.firstTime() - 1, history.lastTime() + 1}};
        for (int b : breaks)
            for (double half : {0.5, 40.0, 2000.0})
                views.emplace_back(times[size_t(b)] - half, times[size_t(b)] + half);
        std::vector<TrendHistory::Point> points;
        for (const auto& view : views) {
            const double t0 = view.first, t1 = view.second; // clang 14 captures no structured binding
            for (int columns : {1, 7, 300, 1500}) {
                history.decimate(2, t0, t1, columns, points);
                const QString where =
                    QString("view %1..%2, %3 columns").arg(t0, 0, 'f', 2).arg(t1, 0, 'f', 2).arg(columns);
                int nans = 0;
                for (size_t i = 0; i + 1 < points.size(); ++i) {
                    nans += std::isnan(points[i].value) ? 1 : 0;
                    if (std::isnan(points[i].value) || std::isnan(points[i + 1].value))
                        continue;
                    for (int b : breaks)
                        QVERIFY2(
                            !(points[i].time <= times[size_t(b - 1)] &&
                              points[i + 1].time >= times[size_t(b)]),
                            qPrintable(QString("joined across the break before %1 in %2").arg(b).arg(where)));
                }
                QVERIFY(points.size() <= size_t(2 * columns + 2 + 3 * nans + 3));
                // Both sides of a break in view are drawn, once the level reaches back to them.
                for (int b : breaks) {
                    if (times[size_t(b - 1)] < std::max(t0, history.firstTime()) || times[size_t(b)] > t1)
                        continue;
                    const auto before = std::count_if(points.begin(), points.end(), [&](const auto& p) {
                        return !std::isnan(p.value) && p.time <= times[size_t(b - 1)] && p.time >= t0;
                    });
                    const auto after = std::count_if(points.begin(), points.end(), [&](const auto& p) {
                        return !std::isnan(p.value) && p.time >= times[size_t(b)];
                    });
                    QVERIFY2(before > 0 && after > 0,
                             qPrintable(QString("a side of %1 missing in %2").arg(b).arg(where)));
                }
            }
        }
    }

    // A reading alone between two breaks stays alone at every zoom and every level, however the
    // readings around it were merged or dropped: drawn where and as it was, with a break or
    // nothing on either side, never joined to a neighbour. Alone first, last, and on and off a
    // coarse sample's edge.
    void loneReadingsStayLone_data() {
        QTest::addColumn<int>("readings");
        QTest::addColumn<QList<int>>("lone");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("the readings themselves")
            << 2000 << QList<int>{0, 700, 1999} << TrendHistory::kDefaultBudgetBytes;
        QTest::newRow("coarse levels, on and off their edges")
            << 300000 << QList<int>{0, 4096, 32767, 100003, 299999} << TrendHistory::kDefaultBudgetBytes;
        QTest::newRow("levels trimmed to their share")
            << 300000 << QList<int>{0, 1000, 150000, 299999} << qint64(256 * 1024);
    }
    void loneReadingsStayLone() {
        QFETCH(int, readings);
        QFETCH(QList<int>, lone);
        QFETCH(qint64, budget);
        QList<int> breaks; // before each lone reading and after it
        for (int l : lone)
            for (int before : {l, l + 1})
                if (before > 0 && before < readings && !breaks.contains(before))
                    breaks << before;
        std::vector<double> times;
        const TrendHistory history = brokenCurve(readings, breaks, budget, times, [&lone](int i) {
            return lone.contains(i) ? std::optional<double>(90.0 + lone.indexOf(i)) : std::nullopt;
        });
        std::vector<std::pair<double, double>> views{{history.firstTime() - 1, history.lastTime() + 1}};
        for (int l : lone) {
            const double at = times[size_t(l)];
            for (double half : {0.5, 40.0, 2000.0})
                views.emplace_back(at - half, at + half);
            views.emplace_back(at, at + 40.0); // from the reading on
            views.emplace_back(at - 40.0, at); // up to it
        }
        std::vector<TrendHistory::Point> points;
        for (const auto& view : views) {
            const double t0 = view.first, t1 = view.second; // clang 14 captures no structured binding
            for (int columns : {1, 7, 300, 1500}) {
                history.decimate(2, t0, t1, columns, points);
                const QString where =
                    QString("view %1..%2, %3 columns").arg(t0, 0, 'f', 2).arg(t1, 0, 'f', 2).arg(columns);
                for (int k = 0; k < lone.size(); ++k) {
                    const double at = times[size_t(lone[k])];
                    if (at < t0 || at > t1)
                        continue;
                    const double value = 90.0 + k;
                    int found = 0;
                    for (size_t i = 0; i < points.size(); ++i) {
                        if (points[i].time != at || std::isnan(points[i].value))
                            continue;
                        QVERIFY2(points[i].value == value,
                                 qPrintable(QString("%1 in %2").arg(lone[k]).arg(where)));
                        const bool aloneBefore = i == 0 || std::isnan(points[i - 1].value);
                        const bool aloneAfter = i + 1 == points.size() || std::isnan(points[i + 1].value);
                        QVERIFY2(aloneBefore && aloneAfter,
                                 qPrintable(QString("%1 joined in %2").arg(lone[k]).arg(where)));
                        ++found;
                    }
                    QVERIFY2(
                        found == 1,
                        qPrintable(QString("%1 drawn %2 times in %3").arg(lone[k]).arg(found).arg(where)));
                }
            }
        }
    }

    // A module keeps its failed polls, in time order whatever the clock did, the newest ones
    // past the bound.
    void failedPollsKept() {
        ModuleHistory module;
        module.polled(10.0, ReplyStatus::Ok);
        module.polled(11.0, ReplyStatus::CrcWrong);
        module.polled(12.0, ReplyStatus::NoReply);
        module.polled(5.0, ReplyStatus::Exception); // the clock set back
        module.polled(13.0, ReplyStatus::Ok);
        const std::deque<ModuleHistory::Fault>& faults = module.faults();
        QCOMPARE(faults.size(), size_t(3));
        QCOMPARE(faults[0].status, ReplyStatus::CrcWrong);
        QCOMPARE(faults[1].time, 12.0);
        QCOMPARE(faults[2].status, ReplyStatus::Exception);
        QCOMPARE(faults[2].time, 12.0);

        for (size_t i = 0; i < ModuleHistory::kMostFaults + 50; ++i)
            module.polled(20.0 + double(i), ReplyStatus::CutShort);
        QCOMPARE(faults.size(), ModuleHistory::kMostFaults);
        QCOMPARE(faults.front().time, 70.0);
        module.clear();
        QVERIFY(module.faults().empty() && module.trend().empty());
    }

    // A clock set back keeps a curve in order: the reading is drawn, at the last time seen.
    void clockSetBack() {
        TrendHistory history;
        history.append(1, 100.0, 20.0);
        history.append(1, 101.0, 21.0);
        history.append(1, 50.0, 80.0);
        history.append(1, 102.0, 22.0);
        std::vector<TrendHistory::Point> points;
        history.decimate(1, 99.0, 103.0, 400, points);
        QVERIFY(std::is_sorted(points.begin(), points.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
        QVERIFY(std::any_of(points.begin(), points.end(),
                            [](const TrendHistory::Point& p) { return p.time == 101.0 && p.value == 80.0; }));
    }

    // Past its budget a curve merges its older samples, and still no peak goes: each spike is
    // drawn, with its value, within the span of the samples merged with it.
    void peaksSurviveMerging() {
        const qint64 budget = 256 * 1024; // about 16,000 samples
        TrendHistory history(budget);
        QRandomGenerator random(11);
        const int samples = 200000;
        std::map<int, double> spikes{{500, 95.5}, {31000, -40.25}, {120000, 180.0}, {199990, -55.0}};
        for (int i = 0; i < samples; ++i) {
            const auto spike = spikes.find(i);
            history.append(1, i * 0.05,
                           spike != spikes.end() ? spike->second : 20 + random.bounded(100) / 100.0);
        }
        QVERIFY(history.bytes() <= budget);
        const std::deque<TrendHistory::Sample>& kept = *history.samples(1);
        QVERIFY(kept.size() < size_t(samples) / 10);
        // The newest samples keep their resolution.
        QCOMPARE(kept.back().time, (samples - 1) * 0.05);
        QCOMPARE(kept[kept.size() - 2].time, (samples - 2) * 0.05);

        std::vector<TrendHistory::Point> points;
        history.decimate(1, 0, samples * 0.05, 900, points);
        for (const auto& [index, value] : spikes) {
            const auto spike = value; // clang 14 captures no structured binding
            const auto at = std::find_if(points.begin(), points.end(), [&](const TrendHistory::Point& p) {
                return float(p.value) == float(spike);
            });
            QVERIFY2(at != points.end(), qPrintable(QString::number(value)));
            // Merged at most into a bucket of the samples before it.
            QVERIFY(at->time <= index * 0.05 && at->time > index * 0.05 - samples * 0.05 / 100);
        }
    }

    // 24 curves of 100,000 readings, every one kept as it came, take below 20 bytes a reading,
    // and the budget holds for any length.
    void bytesPerSample() {
        TrendHistory history;
        for (int i = 0; i < 100000; ++i)
            for (int sensor = 1; sensor <= 24; ++sensor)
                history.append(sensor, i * 0.05, 20.0 + sensor);
        for (int sensor = 1; sensor <= 24; ++sensor)
            QCOMPARE(history.samples(sensor)->size(), size_t(100000));
        QVERIFY2(history.bytes() <= 20 * qint64(2400000), qPrintable(QString::number(history.bytes())));
    }

    void budgetHoldsForAnyLength() {
        const qint64 budget = 1024 * 1024;
        TrendHistory history(budget);
        for (int i = 0; i < 300000; ++i)
            for (int sensor = 1; sensor <= 4; ++sensor)
                history.append(sensor, i * 0.05, sensor);
        QVERIFY(history.bytes() <= budget);
        QCOMPARE(history.firstTime(), 0.0);
    }

    // A reading that is no number, or one beyond what a sample holds (a recording may say
    // anything), is no sample; the largest a sample holds still is one.
    void readingsASampleCannotHold_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("kept");
        constexpr double infinity = std::numeric_limits<double>::infinity();
        const double largest = double(std::numeric_limits<float>::max());
        QTest::newRow("not a number") << std::nan("") << false;
        QTest::newRow("infinity") << infinity << false;
        QTest::newRow("minus infinity") << -infinity << false;
        QTest::newRow("beyond a float") << 1e39 << false;
        QTest::newRow("far below a float") << -1e300 << false;
        QTest::newRow("the largest float") << largest << true;
        QTest::newRow("the lowest float") << -largest << true;
    }
    void readingsASampleCannotHold() {
        QFETCH(double, value);
        QFETCH(bool, kept);
        TrendHistory history;
        history.append(1, 1.0, value);
        QCOMPARE(history.sampleCount() > 0, kept);
        if (kept) {
            const TrendHistory::Sample& sample = history.samples(1)->front();
            QCOMPARE(double(sample.max), value);
            QVERIFY(std::isfinite(sample.min));
        }
    }
};

QTEST_MAIN(TestTrendHistory)
#include "tst_trend_history.moc"
