// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form/interval_timer.h"

// A tick of a running timer now, as if its period had just run out, so its own next tick is a
// whole period away again: for tests of what the ticks do rather than of when they come. False
// when the timer is not running.
inline bool tickNow(IntervalTimer* timer) {
    if (!timer->isTicking())
        return false;
    timer->setInterval(timer->interval()); // restarts the period
    emit timer->tick();
    return true;
}
