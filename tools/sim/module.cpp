// SPDX-License-Identifier: GPL-3.0-or-later
#include "module.h"

#include "module/overloaded.h"
#include "module/replies.h"
#include "module/temperature.h"

#include <algorithm>

namespace {

// The sixth byte tells the modules on one line apart: 0A for the first.
SerialNumber romCode(quint8 second, quint8 seventh, int module) {
    // The eight bytes are the family byte, the given second byte, three fixed bytes, 0x0A plus the
    // module index, the given seventh byte and a check byte filled in by withCheckByte; module 2
    // gets 0x0C as its sixth byte.
    return withCheckByte(
        SerialNumber{kSerialNumberFamily, second, 0x6B, 0x1D, 0x4E, quint8(0x0A + module), seventh, 0});
}

} // namespace

const SerialNumber SimulatedModule::kErasedSerial{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

SerialNumber SimulatedModule::initialSerial(int position, int module) {
    // Initial serials carry 00 as the seventh byte and identified sensors carry 01, so a new
    // sensor's serial never equals an initial one of the same module.
    return romCode(quint8(position), 0x00, module);
}

SerialNumber SimulatedModule::newSensorSerial(int k, int module) {
    return romCode(quint8(k), 0x01, module);
}

SimulatedModule::SimulatedModule(const ModuleConfig& config)
    : address_(config.address), index_(config.index), sensors_(config.sensors), drift_(config.drift),
      rng_(config.seed) {
    for (int i = 0; i < sensors_; ++i) {
        const auto& list = config.temperatures;
        // A shorter list of temperatures is cycled: with three values and five sensors, the
        // sensors get list[0], [1], [2], [0], [1]. An empty list falls back to defaultTemperature,
        // keyed by the 1-based sensor number and the module index.
        base_.push_back(list.empty() ? defaultTemperature(i + 1, index_) : list[size_t(i) % list.size()]);
    }
    current_ = base_;
    for (size_t p = 0; p < stored_.size(); ++p)
        stored_[p] = initialSerial(int(p), index_);
    if (config.emptyPositions)
        stored_.fill(kErasedSerial);
}

void SimulatedModule::driftOnce() {
    for (size_t i = 0; i < current_.size(); ++i) {
        // A sensor without a reading stays without one and never drifts.
        if (!current_[i])
            continue;
        const int step = int(rng_() % 7) - 3;
        // Each step is between -3 and +3 and keeps the value within 100 of its base, then within
        // the range a temperature word can hold.
        int value = std::clamp(*current_[i] + step, *base_[i] - 100, *base_[i] + 100);
        value = std::clamp(value, kLowestHundredths, kHighestHundredths);
        // The one value the word cannot say is stepped off, in the direction the step was going.
        if (value == kUnsayableHundredths)
            value = step < 0 ? -2 : 0;
        current_[i] = value;
    }
}

QByteArray SimulatedModule::registerReply(const RegisterReadRequest& request) {
    if (drift_)
        driftOnce();
    RegisterReply reply{address_, request.function, {}};
    // Register r reads sensor r. A register beyond the module's sensors, or a reading
    // temperatureWord cannot encode, reads as kNoReadingWord. For example, with 3 sensors, start 2
    // and count 3 give sensor 2's word and then two no-reading words.
    for (int r = request.start; r < request.start + request.count; ++r)
        reply.words.append(r < sensors_ ? temperatureWord(current_[size_t(r)]).value_or(kNoReadingWord)
                                        : kNoReadingWord);
    return buildReply(reply);
}

std::optional<QByteArray> SimulatedModule::answer(QByteArrayView frame, QString* note) {
    const RequestReading reading = readRequest(frame);
    // A garbled or partial frame gets silence, as on a real line. The note lets LineSimulator log
    // why no module replied.
    if (reading.problem == RequestProblem::Length || reading.problem == RequestProblem::CrcWrong) {
        *note = QStringLiteral("not a whole frame");
        return std::nullopt;
    }
    const bool broadcast = reading.address == kBroadcastAddress;
    if (!broadcast && reading.address != address_) {
        *note = QStringLiteral("for another address");
        return std::nullopt;
    }
    // On the broadcast address only the address read and the sensor search are answered.
    if (broadcast && reading.function != kFunctionBusQuery) {
        *note = QStringLiteral("broadcast of a request that is not answered");
        return std::nullopt;
    }
    // The note is cleared so that it stays empty unless a case below sets one; LineSimulator logs
    // only non-empty notes.
    note->clear();
    switch (reading.problem) {
    case RequestProblem::None:
        break;
    case RequestProblem::UnknownFunction:
        return buildExceptionReply(address_, reading.function, kExceptionIllegalFunction);
    case RequestProblem::OtherRegister:
        return buildExceptionReply(address_, reading.function, kExceptionIllegalDataAddress);
    // Any other problem is not answered; the note carries the function code as two hex digits.
    default:
        *note = QStringLiteral("unknown %1 request").arg(reading.function, 2, 16, QLatin1Char('0'));
        return std::nullopt;
    }
    return std::visit(
        Overloaded{
            [&](const RegisterReadRequest& r) -> std::optional<QByteArray> {
                // The count is checked before the range, so a count of 0 gives an illegal-value
                // exception even when the start is also out of range.
                if (r.count < 1 || r.count > kMostRegistersPerRead)
                    return buildExceptionReply(address_, r.function, kExceptionIllegalDataValue);
                if (r.start + r.count > kRegisterCount)
                    return buildExceptionReply(address_, r.function, kExceptionIllegalDataAddress);
                return registerReply(r);
            },
            [&](const AddressChangeRequest& r) -> std::optional<QByteArray> {
                if (r.newAddress > kHighestModuleAddress)
                    return buildExceptionReply(address_, kFunctionAddressChange, kExceptionIllegalDataValue);
                // The confirmation already comes from the new address.
                address_ = quint8(r.newAddress);
                *note = QStringLiteral("address is now %1").arg(r.newAddress);
                return buildReply(AddressChangeReply{address_});
            },
            [&](const IdentifyRequest& r) -> std::optional<QByteArray> {
                // The counter runs 1 to 255 and then wraps back to 1, since 255 % 255 + 1 = 1.
                // Each identification therefore stores a fresh serial at the given position and
                // echoes it back.
                identified_ = identified_ % 255 + 1;
                stored_[r.position] = newSensorSerial(identified_, index_);
                *note = QStringLiteral("new sensor %1 identified at position %2")
                            .arg(identified_)
                            .arg(r.position);
                return buildReply(
                    SerialNumberReply{address_, kFunctionSerialNumberStore, stored_[r.position]});
            },
            [&](const SerialNumberWriteRequest& r) -> std::optional<QByteArray> {
                // The serial is stored exactly as given; the all-FF erased pattern simply empties
                // the position again.
                stored_[r.position] = r.serial;
                *note = QStringLiteral("serial number stored at position %1").arg(r.position);
                return buildReply(
                    SerialNumberReply{address_, kFunctionSerialNumberStore, stored_[r.position]});
            },
            [&](const SerialNumberReadRequest& r) -> std::optional<QByteArray> {
                return buildReply(
                    SerialNumberReply{address_, kFunctionSerialNumberRead, stored_[r.position]});
            },
            [&](const AddressReadRequest&) -> std::optional<QByteArray> {
                return buildReply(AddressReply{address_});
            },
            [&](const SensorSearchRequest&) -> std::optional<QByteArray> {
                return buildReply(SensorCountReply{address_, quint8(sensors_)});
            },
        },
        *reading.request);
}
