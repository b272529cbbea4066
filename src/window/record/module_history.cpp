// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/module_history.h"

#include <algorithm>

// Takes one poll into the history. It first measures the gap since the previous poll. If that gap
// is more than kGapIntervals times the usual interval, every curve breaks. The gap then enters the
// kept intervals. Next it starts the trend's next round and keeps a failed poll as a fault.
// Example: with a usual interval of 0.2 s, a poll 0.6 s after the last one exceeds 0.5 s and
// breaks every curve.
void ModuleHistory::polled(double time, ReplyOutcome outcome, quint8 replyAddress) {
    if (polledOnce_) {
        const double since = time - lastPoll_;
        // Compared with the intervals before it, so a gap never hides itself; it joins them, so
        // a new pace of polling after a pause is the usual one two polls later.
        const double usual = interval();
        if (usual > 0 && since > kGapIntervals * usual)
            trend_.breakAll();
        // A negative gap from a clock set back is not kept as an interval, but lastPoll_ still
        // moves to the new time, so the next gap is measured from it.
        if (since >= 0) {
            intervals_[size_t(nextInterval_)] = since;
            // A ring of the last kIntervalsKept gaps: nextInterval_ cycles 0, 1, 2, 0, and
            // intervalCount_ stops growing at 3, once the ring is full.
            nextInterval_ = (nextInterval_ + 1) % kIntervalsKept;
            intervalCount_ = std::min(intervalCount_ + 1, kIntervalsKept);
        }
    }
    lastPoll_ = time;
    polledOnce_ = true;
    // Starts the trend's next round before any add() of this poll's readings, which belong to it.
    trend_.nextRound();
    if (outcome.status != ReplyStatus::Ok) {
        // In time order, for a search by time, even when the clock was set back.
        faults_.push_back({faults_.empty() ? time : std::max(time, faults_.back().time), outcome.status,
                           outcome.exceptionCode,
                           outcome.status == ReplyStatus::OtherAddress ? replyAddress : quint8(0)});
        // The oldest fault goes once the deque passes kMostFaults, so it never holds more than
        // that many.
        if (faults_.size() > kMostFaults)
            faults_.pop_front();
    }
}

bool lineWentAway(ReplyStatus status) {
    return status == ReplyStatus::PortLost || status == ReplyStatus::NotOpen;
}

double ModuleHistory::interval() const {
    if (intervalCount_ == 0)
        return 0;
    std::array<double, kIntervalsKept> sorted = intervals_;
    const auto middle = sorted.begin() + intervalCount_ / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + intervalCount_);
    return *middle;
}

// The budget and lastPoll_ stay; with polledOnce_ false, the next poll measures no gap from the
// old lastPoll_.
void ModuleHistory::clear() {
    trend_.clear();
    faults_.clear();
    intervalCount_ = 0;
    nextInterval_ = 0;
    polledOnce_ = false;
}

// A new address splits the whole budget evenly and shrinks every existing module to that share.
// Example: 8 MB with three modules known gives each of the four 2 MB.
ModuleHistory& ModuleHistories::module(quint8 address) {
    const auto found = modules_.find(address);
    if (found != modules_.end())
        return found->second;
    const qint64 share = budget_ / qint64(modules_.size() + 1);
    for (auto& [other, history] : modules_)
        history.setBudget(share);
    return modules_.try_emplace(address, share).first->second;
}

const ModuleHistory* ModuleHistories::find(quint8 address) const {
    const auto found = modules_.find(address);
    return found == modules_.end() ? nullptr : &found->second;
}

std::vector<quint8> ModuleHistories::addresses() const {
    std::vector<quint8> out;
    for (const auto& [address, history] : modules_)
        out.push_back(address);
    return out;
}

void ModuleHistories::interruptAll() {
    for (auto& [address, history] : modules_)
        history.interrupt();
}
