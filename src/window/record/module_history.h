// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"
#include "record/poll.h"
#include "record/trend_history.h"

#include <QtGlobal>
#include <array>
#include <deque>
#include <map>
#include <vector>

// What the record saw of one module (one address): its curves, broken wherever its readings went
// missing, and its failed polls. Polls come first, each with its readings after it; a curve
// breaks after more than one poll without a reading of it, and every curve breaks when the
// module went unpolled for longer than a couple of its usual intervals or the line was lost.
class ModuleHistory {
public:
    using Fault = FailedPoll;
    // The newest failed polls kept: 1.6 MB, over an hour of a dead module polled every 50 ms.
    static constexpr size_t kMostFaults = 100'000;
    // Past this many times the usual interval between polls, the module went unpolled.
    static constexpr double kGapIntervals = 2.5;

    explicit ModuleHistory(qint64 budgetBytes = TrendHistory::kDefaultBudgetBytes) : trend_(budgetBytes) {}

    // A poll of this module ended at `time`; the readings of a good one follow with add().
    // `replyAddress`: the module that answered, when another one did.
    void polled(double time, ReplyOutcome outcome, quint8 replyAddress = 0);
    void polled(double time, ReplyStatus status) { polled(time, ReplyOutcome{status}); }
    void add(int sensor, double time, double value) { trend_.append(sensor, time, value); }
    // The line was lost or changed: every curve breaks.
    void interrupt() { trend_.breakAll(); }
    void clear();
    void setBudget(qint64 budgetBytes) { trend_.setBudget(budgetBytes); }

    const TrendHistory& trend() const { return trend_; }
    TrendHistory& trend() { return trend_; }
    // Oldest first, in time order (a clock set back gives the time of the one before).
    const std::deque<Fault>& faults() const { return faults_; }
    // The usual interval between its polls (the median of the last few), 0 while unknown.
    double interval() const;

private:
    static constexpr int kIntervalsKept = 3;

    TrendHistory trend_;
    std::deque<Fault> faults_;
    std::array<double, kIntervalsKept> intervals_{};
    int intervalCount_ = 0;
    int nextInterval_ = 0;
    double lastPoll_ = 0;
    bool polledOnce_ = false;
};

// Whether a poll's status says the line itself went (the port lost, or not open): there every
// curve of every module breaks, live and in a recording opened.
bool lineWentAway(ReplyStatus status);

// A ModuleHistory an address, for every module polled since the window opened (or a recording's
// modules), the memory budget shared among them.
class ModuleHistories {
public:
    explicit ModuleHistories(qint64 budgetBytes = TrendHistory::kDefaultBudgetBytes) : budget_(budgetBytes) {}

    // The module at `address`, made when first seen.
    ModuleHistory& module(quint8 address);
    const ModuleHistory* find(quint8 address) const;
    std::vector<quint8> addresses() const;
    bool empty() const { return modules_.empty(); }
    // The line was lost or changed: every curve of every module breaks.
    void interruptAll();
    void clear() { modules_.clear(); }

private:
    qint64 budget_;
    std::map<quint8, ModuleHistory> modules_;
};
