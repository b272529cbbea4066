// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/protocol.h"
#include "module/requests.h"
#include "module/serial_number.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>
#include <random>
#include <vector>

using SerialNumber = SerialNumberBytes;

// A temperature in hundredths of a degree; nullopt is a sensor that gives no reading.
using Hundredths = std::optional<int>;

struct ModuleConfig {
    quint8 address = 1;
    int index = 0; // place among the modules on the line, from 0
    int sensors = 8;
    std::vector<Hundredths> temperatures; // cycled over the attached sensors; empty: the default list
    bool drift = false;
    bool emptyPositions = false; // every position starts erased (FF x 8) instead of numbered
    quint32 seed = 1;
};

// The module's behaviour, free of any line or timing: one whole frame in, the reply (if any) out.
class SimulatedModule {
public:
    explicit SimulatedModule(const ModuleConfig& config);

    // The reply to a whole frame, or nullopt when the module stays silent. `note` says why when
    // it is silent, or names what the reply did.
    std::optional<QByteArray> answer(QByteArrayView frame, QString* note);

    quint8 address() const { return address_; }

    // Number stored at a position before anything is written: 28 p 6B 1D 4E 0A+module 00 check,
    // or FF FF FF FF FF FF FF FF with emptyPositions.
    static SerialNumber initialSerial(int position, int module = 0);
    static const SerialNumber kErasedSerial;
    // The k-th sensor attached for identification (k = 1, 2, ...): 28 k 6B 1D 4E 0A+module 01 check.
    static SerialNumber newSensorSerial(int k, int module = 0);
    // 20 degrees and one per sensor number, ten more per place on the line.
    static Hundredths defaultTemperature(int sensor, int module = 0) {
        return 2000 + 100 * sensor + 1000 * module;
    }

private:
    QByteArray registerReply(const RegisterReadRequest& request);
    void driftOnce();

    quint8 address_;
    int index_;
    int sensors_;
    bool drift_;
    std::vector<Hundredths> base_;    // per attached sensor
    std::vector<Hundredths> current_; // what the next read reports
    std::array<SerialNumber, 256> stored_{};
    int identified_ = 0;
    std::mt19937 rng_;
};
