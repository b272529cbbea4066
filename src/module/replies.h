// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/protocol.h"
#include "module/reply_check.h"
#include "module/requests.h"
#include "module/serial_number.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>
#include <variant>

// Every reply the module sends, as a value; built as the module builds it and read as a master
// reads it. Reading checks the reply first (reply_check.h), so a value is only ever made from a
// whole reply with a good CRC from the module asked.

struct RegisterReply { // a fc 2n w1hi w1lo ...: temperature words (temperature.h)
    quint8 address = 1;
    quint8 function = kFunctionReadHoldingRegisters;
    QList<quint16> words;
    bool operator==(const RegisterReply&) const = default;
};
struct SerialNumberReply { // a 22/23 08 sn0..sn7: to an identify, a serial-number read or write
    quint8 address = 1;
    quint8 function = kFunctionSerialNumberRead;
    SerialNumberBytes serial{};
    bool operator==(const SerialNumberReply&) const = default;
};
struct AddressReply { // a 25 02 a
    quint8 address = 1;
    bool operator==(const AddressReply&) const = default;
};
struct AddressChangeReply { // new 06 0B 00 00 new: the request echoed from the new address
    quint8 address = 1;
    bool operator==(const AddressChangeReply&) const = default;
};
struct SensorCountReply { // a 25 01 k
    quint8 address = 1;
    quint8 sensors = 0;
    bool operator==(const SensorCountReply&) const = default;
};

using ModuleReply =
    std::variant<RegisterReply, SerialNumberReply, AddressReply, AddressChangeReply, SensorCountReply>;

// The module's reply frame, CRC included.
QByteArray buildReply(const ModuleReply& reply);
// a fc|80 code crc
QByteArray buildExceptionReply(quint8 address, quint8 function, quint8 code);

// A reply read: the value, or the fault that kept it from being one. With EchoDiffers the value
// is also there: what the module says it stored.
template <typename T>
struct ReplyResult {
    std::optional<T> value;
    ReplyVerdict verdict;
    bool ok() const { return verdict.ok(); }
};

// The reply to `request`, checked against what that request expects.
ReplyResult<ModuleReply> readReply(const ModuleRequest& request, QByteArrayView reply);

// The same for one kind of reply. The words of `count` registers.
ReplyResult<QList<quint16>> readRegisterReply(QByteArrayView reply, quint8 address, quint8 function,
                                              int count);
// The serial number of an identify (22) or a serial-number read (23).
ReplyResult<SerialNumberBytes> readSerialNumberReply(QByteArrayView reply, quint8 address, quint8 function);
// A write's echo: EchoDiffers when the module echoes other bytes than `written`.
ReplyResult<SerialNumberBytes> readSerialNumberWriteReply(QByteArrayView reply, quint8 address,
                                                          const SerialNumberBytes& written);
// The address the answering module gives.
ReplyResult<quint8> readAddressReply(QByteArrayView reply);
// The address change's confirmation, from `newAddress` (a refusal comes from `currentAddress`).
ReplyResult<quint8> readAddressChangeReply(QByteArrayView reply, quint8 currentAddress, quint16 newAddress);
// The number of sensors the answering module has.
ReplyResult<int> readSensorCountReply(QByteArrayView reply);
