// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/interval_timer.h"

// Precise type, so ticks keep the set period instead of drifting by the up to 5 percent that Qt's
// coarse default allows.
IntervalTimer::IntervalTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::tick);
}

void IntervalTimer::setInterval(int milliseconds) {
    interval_ = milliseconds < 0 ? 0 : milliseconds;
    apply();
}

void IntervalTimer::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return; // enabling a running timer does not restart it
    enabled_ = enabled;
    apply();
}

void IntervalTimer::apply() {
    // start() restarts an active QTimer, so every setInterval call while enabled begins a new full
    // period, even with an unchanged value.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}
