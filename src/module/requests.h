// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/protocol.h"
#include "module/reply_check.h"
#include "module/serial_number.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>
#include <variant>

// Every request the module answers, as a value; built as a master sends it and read as the module
// reads it. Frames are exactly what goes on the wire, CRC included.

struct RegisterReadRequest { // a 03/04 start count: temperatures, one register per sensor
    quint8 address = 1;
    quint8 function = kFunctionReadHoldingRegisters; // or kFunctionReadInputRegisters
    quint16 start = 0;
    quint16 count = 1;
    bool operator==(const RegisterReadRequest&) const = default;
};
struct IdentifyRequest { // a 22 01 p 00 04: store the number of a newly attached sensor at p
    quint8 address = 1;
    quint8 position = 0;
    bool operator==(const IdentifyRequest&) const = default;
};
struct SerialNumberReadRequest { // a 23 01 p 00 08
    quint8 address = 1;
    quint8 position = 0;
    bool operator==(const SerialNumberReadRequest&) const = default;
};
struct AddressReadRequest { // FA 25 02 00 00 01: whichever module is on the line says its address
    bool operator==(const AddressReadRequest&) const = default;
};
struct AddressChangeRequest { // a 06 0B 00 new: the module answers from the new address
    quint8 address = 1;
    quint16 newAddress = 1; // 16 bits on the wire; the module takes 0..kHighestModuleAddress
    bool operator==(const AddressChangeRequest&) const = default;
};
struct SensorSearchRequest { // FA 25 05 01 00 02: how many sensors the module has
    bool operator==(const SensorSearchRequest&) const = default;
};
struct SerialNumberWriteRequest { // a 22 0C p sn0..sn7
    quint8 address = 1;
    quint8 position = 0;
    SerialNumberBytes serial{};
    bool operator==(const SerialNumberWriteRequest&) const = default;
};

using ModuleRequest =
    std::variant<RegisterReadRequest, IdentifyRequest, SerialNumberReadRequest, AddressReadRequest,
                 AddressChangeRequest, SensorSearchRequest, SerialNumberWriteRequest>;

// The frame a master sends, CRC included (the sensor search's eight bytes; the window adds a ninth).
QByteArray buildRequest(const ModuleRequest& request);

// The address a request goes to (kBroadcastAddress for the two broadcasts) and its function code.
quint8 requestAddress(const ModuleRequest& request);
quint8 requestFunction(const ModuleRequest& request);

// What the module sends back when all goes well.
ExpectedReply expectedReply(const ModuleRequest& request);

// Bytes on the wire of a request starting with these bytes, as the module frames them: the
// function code (and for 22 the byte after it) tells. 0 while too few bytes are there to tell.
int requestFrameLength(QByteArrayView head);

// Why a module does not take a frame as one of its requests.
enum class RequestProblem {
    None,
    Length,          // not the length its function has
    CrcWrong,        // the module does not answer
    UnknownFunction, // the module answers kExceptionIllegalFunction
    UnknownVariant,  // 22 or 25 with an unknown byte after the function code: no answer
    OtherRegister,   // 06 on another register than the address: kExceptionIllegalDataAddress
};

// A frame as the module reads it. Bytes the module does not look at (the fixed 00 04 after an
// identify's position, for example) are not checked, as the module does not check them.
struct RequestReading {
    quint8 address = 0;
    quint8 function = 0;
    std::optional<ModuleRequest> request; // set exactly when problem is None
    RequestProblem problem = RequestProblem::None;
};
RequestReading readRequest(QByteArrayView frame);
