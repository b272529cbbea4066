#include "module.h"

#include "protocol/codec/crc16.h"

#include <algorithm>

namespace {

// Temperatures the word encoding can carry: -0.01 would read as 0xFFFF (no reading).
constexpr int kLowest = -45535;
constexpr int kHighest = 20000;

QByteArray exceptionReply(quint8 address, quint8 function, quint8 code) {
    QByteArray reply;
    reply.append(char(address)).append(char(function | 0x80)).append(char(code));
    return withCrc(reply);
}

QByteArray serialReply(quint8 address, quint8 function, const SerialNumber& serial) {
    QByteArray reply;
    reply.append(char(address)).append(char(function)).append(char(0x08));
    for (const quint8 b : serial)
        reply.append(char(b));
    return withCrc(reply);
}

SerialNumber romCode(quint8 second, quint8 seventh) {
    SerialNumber serial{0x28, second, 0x6B, 0x1D, 0x4E, 0x0A, seventh, 0};
    serial[7] = SimulatedModule::romCrc8(serial.data(), 7);
    return serial;
}

} // namespace

QByteArray withCrc(QByteArray bytes) {
    const quint16 crc = crc16Modbus(bytes);
    bytes.append(char(crcLowByte(crc))).append(char(crcHighByte(crc)));
    return bytes;
}

quint8 SimulatedModule::romCrc8(const quint8* bytes, int count) {
    quint8 crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint8((crc >> 1) ^ 0x8C) : quint8(crc >> 1);
    }
    return crc;
}

const SerialNumber SimulatedModule::kErasedSerial{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

SerialNumber SimulatedModule::initialSerial(int position) {
    return romCode(quint8(position), 0x00);
}

SerialNumber SimulatedModule::newSensorSerial(int k) {
    return romCode(quint8(k), 0x01);
}

quint16 SimulatedModule::registerWord(const Hundredths& value) {
    if (!value)
        return 0xFFFF;
    return quint16(*value < 0 ? 65536 + *value : *value);
}

SimulatedModule::SimulatedModule(const ModuleConfig& config)
    : address_(config.address), sensors_(config.sensors), drift_(config.drift), rng_(config.seed) {
    for (int i = 0; i < sensors_; ++i) {
        const auto& list = config.temperatures;
        base_.push_back(list.empty() ? defaultTemperature(i + 1) : list[size_t(i) % list.size()]);
    }
    current_ = base_;
    for (size_t p = 0; p < stored_.size(); ++p)
        stored_[p] = initialSerial(int(p));
    if (config.emptyPositions)
        stored_.fill(kErasedSerial);
}

void SimulatedModule::driftOnce() {
    for (size_t i = 0; i < current_.size(); ++i) {
        if (!current_[i])
            continue;
        const int step = int(rng_() % 7) - 3;
        int value = std::clamp(*current_[i] + step, *base_[i] - 100, *base_[i] + 100);
        value = std::clamp(value, kLowest, kHighest);
        if (value == -1) // would read as "no reading"
            value = step < 0 ? -2 : 0;
        current_[i] = value;
    }
}

QByteArray SimulatedModule::registerReply(quint8 function, int start, int count) {
    if (drift_)
        driftOnce();
    QByteArray reply;
    reply.append(char(address_)).append(char(function)).append(char(2 * count));
    for (int r = start; r < start + count; ++r) {
        const quint16 word = r < sensors_ ? registerWord(current_[size_t(r)]) : 0xFFFF;
        reply.append(char(word >> 8)).append(char(word & 0xFF));
    }
    return withCrc(reply);
}

std::optional<QByteArray> SimulatedModule::answer(QByteArrayView frame, QString* note) {
    const auto byte = [&](int i) { return quint8(frame[i]); };
    const quint8 to = byte(0);
    const quint8 function = byte(1);
    const bool broadcast = to == kBroadcastAddress;
    if (!broadcast && to != address_) {
        *note = QStringLiteral("for another address");
        return std::nullopt;
    }
    // On the broadcast address only the address read and the sensor search are answered.
    if (broadcast && function != 0x25) {
        *note = QStringLiteral("broadcast of a request that is not answered");
        return std::nullopt;
    }
    note->clear();
    switch (function) {
    case 0x03:
    case 0x04: {
        const int start = byte(2) << 8 | byte(3);
        const int count = byte(4) << 8 | byte(5);
        if (count < 1 || count > 125)
            return exceptionReply(address_, function, 0x03);
        if (start + count > kRegisterCount)
            return exceptionReply(address_, function, 0x02);
        return registerReply(function, start, count);
    }
    case 0x06: {
        const int reg = byte(2) << 8 | byte(3);
        const int value = byte(4) << 8 | byte(5);
        if (reg != 0x0B00)
            return exceptionReply(address_, function, 0x02);
        if (value > kHighestAddress)
            return exceptionReply(address_, function, 0x03);
        // The confirmation already comes from the new address.
        address_ = quint8(value);
        *note = QStringLiteral("address is now %1").arg(value);
        QByteArray reply;
        reply.append(char(address_)).append(char(0x06)).append(char(0x0B));
        reply.append(char(0)).append(char(0)).append(char(address_));
        return withCrc(reply);
    }
    case 0x22: {
        const quint8 position = byte(3);
        if (byte(2) == 0x01) {
            identified_ = identified_ % 255 + 1;
            stored_[position] = newSensorSerial(identified_);
            *note = QStringLiteral("new sensor %1 identified at position %2").arg(identified_).arg(position);
        } else if (byte(2) == 0x0C) {
            for (int i = 0; i < 8; ++i)
                stored_[position][size_t(i)] = byte(4 + i);
            *note = QStringLiteral("serial number stored at position %1").arg(position);
        } else {
            *note = QStringLiteral("unknown 22 request");
            return std::nullopt;
        }
        return serialReply(address_, 0x22, stored_[position]);
    }
    case 0x23:
        return serialReply(address_, 0x23, stored_[byte(3)]);
    case 0x25: {
        QByteArray reply;
        reply.append(char(address_)).append(char(0x25));
        if (byte(2) == 0x02)
            reply.append(char(0x02)).append(char(address_));
        else if (byte(2) == 0x05)
            reply.append(char(0x01)).append(char(sensors_));
        else {
            *note = QStringLiteral("unknown 25 request");
            return std::nullopt;
        }
        return withCrc(reply);
    }
    default:
        return exceptionReply(address_, function, 0x01);
    }
}
