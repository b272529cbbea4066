// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module.h"
#include "options.h"
#include "rtu_framer.h"

#include <chrono>
#include <deque>
#include <random>
#include <vector>

// The serial line as the modules on it see it: frames in, replies out at the emulated baud rate,
// with the configured faults. Every module hears every frame; where more than one answers (a
// broadcast, two at one address), their replies collide on the wire. Single-threaded: one ppoll
// loop with nanosecond deadlines.
class LineSimulator {
public:
    LineSimulator(int master, int signalFd, std::vector<SimulatedModule>& modules, const LineConfig& config);

    // Runs until a termination signal arrives; returns the exit code.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    void receive(Clock::time_point now);
    bool atOurRate() const;
    void handleFrame(const QByteArray& frame, Clock::time_point arrival);
    void schedule(QByteArray reply, int requestLength, Clock::time_point arrival);
    void makeNoise(Clock::time_point now);
    void transmitDue(Clock::time_point now);
    Clock::duration chars(double count) const;
    bool chance(double share);
    void log(const QString& text) const;

    int master_;
    int signalFd_;
    std::vector<SimulatedModule>& modules_;
    LineConfig config_;
    RtuFramer framer_;
    std::mt19937 rng_;
    Clock::time_point started_;
    Clock::time_point lastReceive_{};
    Clock::time_point lineFree_{};    // when the last scheduled reply byte has left the wire
    Clock::time_point pausedUntil_{}; // back-off after a hang-up or a read error
    Clock::duration noiseInterval_{};
    Clock::time_point nextNoise_{};
    Clock::time_point noiseHeldUntil_{}; // a reply and the silence after it

    struct Outgoing {
        Clock::time_point at; // when its stop bit is through
        char byte;
        bool noise;
    };
    std::deque<Outgoing> outgoing_; // in time order
};
