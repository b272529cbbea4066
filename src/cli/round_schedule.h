// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// When read's rounds start, in ms from the first's start: every `everyMs` while they keep to
// their times, so that the timer's own lateness adds up to nothing; a round that starts late
// (the one before took longer than `everyMs`) is where the next `everyMs` counts from, so that
// no round follows at once to catch up.
class RoundSchedule {
public:
    explicit RoundSchedule(qint64 everyMs) : everyMs_(everyMs) {}

    // A round starts at `nowMs`; gives when the next is due.
    qint64 started(qint64 nowMs) {
        if (nowMs - due_ > kSlackMs)
            due_ = nowMs;
        due_ += everyMs_;
        return due_;
    }

private:
    // A timer may fire this much late without the schedule moving.
    static constexpr qint64 kSlackMs = 5;

    qint64 everyMs_;
    qint64 due_ = 0;
};
