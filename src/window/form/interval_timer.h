// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

// A timer with an interval and a separate enabled flag. It ticks only while enabled with an
// interval above 0: a bare QTimer with interval 0 would fire on every pass of the event loop.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(QObject* parent = nullptr);

    int interval() const { return interval_; }
    bool isEnabled() const { return enabled_; }
    bool isTicking() const { return timer_.isActive(); }

    // Setting either on a running timer restarts its period.
    void setInterval(int milliseconds);
    void setEnabled(bool enabled);

signals:
    void tick();

private:
    void apply();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
};
