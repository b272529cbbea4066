// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module.h"
#include "module/mbap_framing.h"
#include "options.h"
#include "rtu_framer.h"

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <vector>

// The serial line as the modules on it see it: frames in, replies out at the emulated baud rate,
// with the configured faults. Every module hears every frame; where more than one answers (a
// broadcast, two at one address), their replies collide on the wire. Single-threaded: one ppoll
// loop with nanosecond deadlines.
class LineSimulator {
public:
    LineSimulator(int master, int signalFd, std::vector<SimulatedModule>& modules, const LineConfig& config);
    // The line behind a device server listening on `listenFd` (master then -1): see NetworkConfig.
    void serveNetwork(int listenFd, const NetworkConfig& network);

    // Runs until a termination signal arrives; returns the exit code.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        int fd = -1;
        MbapReader reader;
    };

    void receive(Clock::time_point now);
    void takeFrames(Clock::time_point now);
    bool atOurRate() const;
    // The modules' answer to a frame: their replies, collided where several answer; empty for none.
    QByteArray answer(const QByteArray& frame);
    void handleFrame(const QByteArray& frame, Clock::time_point arrival);
    // The reply with its faults; nullopt where it is dropped. `lastByte`: when its last byte is through.
    std::optional<QByteArray> withFaults(QByteArray reply, std::set<int>* cuts);
    void schedule(QByteArray reply, int requestLength, Clock::time_point arrival);
    void accept();
    bool receiveFrom(Connection& connection, Clock::time_point now);
    void answerAsGateway(const Connection& connection, const MbapFrame& request, Clock::time_point arrival);
    void sendGatewayReplies(Clock::time_point now);
    void writeOut(const QByteArray& bytes, int replyBytes);
    void makeNoise(Clock::time_point now);
    // When the bytes due next leave for the tool: on the terminal each once its stop bit is
    // through; behind a transparent device server several at once. outgoing_ not empty.
    Clock::time_point nextTransmit() const;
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

    int listenFd_ = -1;
    NetworkConfig network_;
    std::vector<Connection> connections_;
    struct GatewayReply {
        Clock::time_point at;
        int fd;
        QByteArray frame;
    };
    std::deque<GatewayReply> gatewayReplies_; // in time order
};
