// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct LineConfig {
    int baud = 19200;
    double drop = 0.0;
    double corrupt = 0.0;
    bool split = false;
    int delayMs = 0;
    bool verbose = false;
    bool rateCheck = false; // bytes heard while the terminal is set to another rate are noise
    // Random bytes the tool hears at this rate, at most one per character time; 0: none. They
    // pause while a reply is on the line unless noiseOverReplies, where they collide with it.
    int noiseRate = 0;
    bool noiseOverReplies = false;
    quint32 seed = 1;
};

// A serial device server in front of the line instead of the pseudo-terminal: on 127.0.0.1 only.
struct NetworkConfig {
    enum class Kind { None, RtuOverTcp, ModbusTcp };
    Kind kind = Kind::None;
    int port = 0; // 0: a free one, printed
    int maxConnections = 1;
    int gatewayWaitMs = 100; // Modbus TCP: how long the gateway waits for the module before 0B
    QList<int> noPath;       // Modbus TCP: unit ids the gateway has no path to (0A)
    // Modbus TCP: a reply's unit id is the request's, as most gateways do; or the address byte
    // the module put on the line.
    bool unitFromModule = false;
};

struct SimOptions {
    std::vector<ModuleConfig> modules; // one per address, in the order given
    LineConfig line;
    NetworkConfig network;
    QString link;
};

// Parses the command line; prints help or the error itself. nullopt: exit with `*exitCode`.
std::optional<SimOptions> parseOptions(const QStringList& arguments, int* exitCode);

// "25.00,-2.00,none" -> hundredths; nullopt on any entry that is no temperature the words can carry.
std::optional<std::vector<Hundredths>> parseTemperatures(const QString& text);
