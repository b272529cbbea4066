// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>
#include <cstdlib>
#include <vector>

// The thread's event dispatcher on a clock of its own: no time passes until advance() says so,
// and then every timer due fires in the order of its deadline, as if that much time had gone by.
// Code under test keeps its own QTimers; a fuzzer drives their expiries without waiting for them.
// Installed with QCoreApplication::setEventDispatcher before the application is made.
// While a Followed lives, the system's monotonic clock (what QElapsedTimer reads) tells this
// clock's time too, so code that measures a span itself sees the same time as its timers.
class VirtualClock : public QAbstractEventDispatcher {
public:
    class Followed {
    public:
        explicit Followed(const VirtualClock& clock);
        ~Followed();
        Followed(const Followed&) = delete;
        Followed& operator=(const Followed&) = delete;
    };

    qint64 now() const { return now_; }

    // Posted events (queued calls) run, as an event loop's turn would run them.
    void runPosted() { QCoreApplication::sendPostedEvents(); }

    // Time moves on by `ms`; each timer due fires at its deadline, posted events after each.
    void advance(qint64 ms) {
        runPosted();
        const qint64 until = now_ + ms;
        for (int fired = 0;; ++fired) {
            // A timer that keeps firing without time moving on is a hang.
            if (fired > 100000)
                std::abort();
            const Timer* next = nullptr;
            for (const Timer& timer : timers_)
                if (timer.deadline <= until && (!next || timer.deadline < next->deadline))
                    next = &timer;
            if (!next)
                break;
            now_ = next->deadline;
            const int id = next->id;
            QObject* object = next->object;
            for (Timer& timer : timers_)
                if (timer.id == id)
                    timer.deadline = now_ + timer.interval;
            QTimerEvent event(id);
            QCoreApplication::sendEvent(object, &event);
            runPosted();
        }
        now_ = until;
    }

    // Time to the next timer's deadline; -1 when no timer runs.
    qint64 untilNextTimer() const {
        qint64 soonest = -1;
        for (const Timer& timer : timers_)
            if (soonest < 0 || timer.deadline - now_ < soonest)
                soonest = timer.deadline - now_;
        return soonest;
    }
    bool timersRunning() const { return !timers_.empty(); }
    // A new run from time zero; timers still registered stay due as far ahead as they were.
    void restart() {
        for (Timer& timer : timers_)
            timer.deadline -= now_;
        now_ = 0;
    }

    bool processEvents(QEventLoop::ProcessEventsFlags) override {
        runPosted();
        return false;
    }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override {
        timers_.push_back({timerId, interval, timerType, object, now_ + interval});
    }
    bool unregisterTimer(int timerId) override {
        return std::erase_if(timers_, [&](const Timer& timer) { return timer.id == timerId; }) > 0;
    }
    bool unregisterTimers(QObject* object) override {
        return std::erase_if(timers_, [&](const Timer& timer) { return timer.object == object; }) > 0;
    }
    QList<TimerInfo> registeredTimers(QObject* object) const override {
        QList<TimerInfo> out;
        for (const Timer& timer : timers_)
            if (timer.object == object)
                out.append(TimerInfo(timer.id, int(timer.interval), timer.type));
        return out;
    }
    int remainingTime(int timerId) override {
        for (const Timer& timer : timers_)
            if (timer.id == timerId)
                return int(qMax<qint64>(0, timer.deadline - now_));
        return -1;
    }
    void wakeUp() override {}
    void interrupt() override {}

private:
    struct Timer {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        qint64 deadline;
    };
    std::vector<Timer> timers_;
    qint64 now_ = 0;
};
