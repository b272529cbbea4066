// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/requests.h"

#include "module/crc16.h"
#include "module/overloaded.h"
#include "module/protocol.h"

namespace {

// Writes the word high byte first. For example, 0x0B00 becomes 0B 00.
void appendWord(QByteArray& bytes, quint16 word) {
    bytes.append(char(word >> 8)).append(char(word & 0xFF));
}

// Reserves room for the longest request, the 14-byte serial-number write.
QByteArray head(quint8 address, quint8 function) {
    QByteArray bytes;
    bytes.reserve(kSerialNumberWriteRequestLength);
    bytes.append(char(address)).append(char(function));
    return bytes;
}

// The inverse of appendWord. The caller must make sure offset + 1 lies within the frame.
quint16 wordAt(QByteArrayView frame, int offset) {
    return quint16(quint8(frame[offset]) << 8 | quint8(frame[offset + 1]));
}

} // namespace

// Each kind has a fixed layout of address, function and four more bytes, except the serial-number
// write. The CRC is appended last.
QByteArray buildRequest(const ModuleRequest& request) {
    return std::visit(Overloaded{
                          [](const RegisterReadRequest& r) {
                              QByteArray bytes = head(r.address, r.function);
                              appendWord(bytes, r.start);
                              appendWord(bytes, r.count);
                              return withModbusCrc(bytes);
                          },
                          [](const IdentifyRequest& r) {
                              QByteArray bytes = head(r.address, kFunctionSerialNumberStore);
                              // Gives 22 01 p 00 04 before the CRC.
                              bytes.append(char(kStoreIdentify)).append(char(r.position));
                              appendWord(bytes, kIdentifyWords);
                              return withModbusCrc(bytes);
                          },
                          [](const SerialNumberReadRequest& r) {
                              QByteArray bytes = head(r.address, kFunctionSerialNumberRead);
                              // Gives 23 01 p 00 08 before the CRC.
                              bytes.append(char(kSerialNumberReadVariant)).append(char(r.position));
                              appendWord(bytes, kSerialNumberReadBytes);
                              return withModbusCrc(bytes);
                          },
                          [](const AddressReadRequest&) {
                              // Gives FA 25 02 00 00 01. It always goes to the broadcast address,
                              // whatever module is meant.
                              QByteArray bytes = head(kBroadcastAddress, kFunctionBusQuery);
                              bytes.append(char(kQueryAddress)).append(char(0));
                              appendWord(bytes, kQueryAddressCount);
                              return withModbusCrc(bytes);
                          },
                          [](const AddressChangeRequest& r) {
                              // Writes the new address as a 16-bit value into register 0x0B00.
                              QByteArray bytes = head(r.address, kFunctionAddressChange);
                              appendWord(bytes, kAddressRegister);
                              appendWord(bytes, r.newAddress);
                              return withModbusCrc(bytes);
                          },
                          [](const SensorSearchRequest&) {
                              QByteArray bytes = head(kBroadcastAddress, kFunctionBusQuery);
                              // Gives FA 25 05 01 00 02.
                              bytes.append(char(kQuerySensorSearch)).append(char(kSensorSearchFirst));
                              appendWord(bytes, kSensorSearchCount);
                              return withModbusCrc(bytes);
                          },
                          [](const SerialNumberWriteRequest& r) {
                              QByteArray bytes = head(r.address, kFunctionSerialNumberStore);
                              // Unlike every other request, this one has no count word: the serial
                              // bytes follow the position directly.
                              bytes.append(char(kStoreSerialNumber)).append(char(r.position));
                              for (const quint8 b : r.serial)
                                  bytes.append(char(b));
                              return withModbusCrc(bytes);
                          },
                      },
                      request);
}

// The two broadcasts have no address field and always go to 0xFA. The generic lambda covers every
// other kind, because an exact non-template overload wins over it.
quint8 requestAddress(const ModuleRequest& request) {
    return std::visit(Overloaded{
                          [](const AddressReadRequest&) { return kBroadcastAddress; },
                          [](const SensorSearchRequest&) { return kBroadcastAddress; },
                          [](const auto& r) { return r.address; },
                      },
                      request);
}

quint8 requestFunction(const ModuleRequest& request) {
    return std::visit(Overloaded{
                          [](const RegisterReadRequest& r) { return r.function; },
                          [](const IdentifyRequest&) { return kFunctionSerialNumberStore; },
                          [](const SerialNumberReadRequest&) { return kFunctionSerialNumberRead; },
                          [](const AddressReadRequest&) { return kFunctionBusQuery; },
                          [](const AddressChangeRequest&) { return kFunctionAddressChange; },
                          [](const SensorSearchRequest&) { return kFunctionBusQuery; },
                          [](const SerialNumberWriteRequest&) { return kFunctionSerialNumberStore; },
                      },
                      request);
}

// Starts from the request's address and function. Each kind then sets the reply length, and the
// broadcasts accept any answering address.
ExpectedReply expectedReply(const ModuleRequest& request) {
    ExpectedReply expected;
    expected.address = requestAddress(request);
    expected.function = requestFunction(request);
    std::visit(Overloaded{
                   [&](const RegisterReadRequest& r) { expected.length = registerReplyLength(r.count); },
                   [&](const IdentifyRequest&) { expected.length = kSerialNumberReplyLength; },
                   [&](const SerialNumberReadRequest&) { expected.length = kSerialNumberReplyLength; },
                   [&](const AddressReadRequest&) {
                       expected.anyAddress = true;
                       expected.length = kAddressReplyLength;
                   },
                   [&](const AddressChangeRequest& r) {
                       // The module confirms from its new address.
                       expected.address = quint8(r.newAddress);
                       // checkReply accepts exceptions from this address only.
                       expected.refusingAddress = r.address;
                       expected.length = kAddressChangeReplyLength;
                   },
                   [&](const SensorSearchRequest&) {
                       expected.anyAddress = true;
                       expected.length = kSensorCountReplyLength;
                   },
                   [&](const SerialNumberWriteRequest&) { expected.length = kSerialNumberReplyLength; },
               },
               request);
    return expected;
}

// Returns 0 while too few bytes are present to decide. For example, "01" gives 0, "01 22" gives 0,
// "01 22 0C" gives 14, and "01 03" gives 8.
int requestFrameLength(QByteArrayView head) {
    if (head.size() <= kFunctionOffset)
        return 0;
    if (quint8(head[kFunctionOffset]) == kFunctionSerialNumberStore) {
        if (head.size() <= kRequestVariantOffset)
            return 0;
        return quint8(head[kRequestVariantOffset]) == kStoreSerialNumber ? kSerialNumberWriteRequestLength
                                                                         : kRequestLength;
    }
    // 03, 04, 06, 23, 25 and any unknown function: address, function, four bytes, CRC.
    return kRequestLength;
}

RequestReading readRequest(QByteArrayView frame) {
    RequestReading reading;
    const int length = requestFrameLength(frame);
    // The length is checked before anything else. A frame of the wrong length leaves the address
    // and function unset.
    if (length == 0 || frame.size() != length) {
        reading.problem = RequestProblem::Length;
        return reading;
    }
    // The address and function are filled in before the CRC check, so a CrcWrong reading still
    // reports them.
    reading.address = quint8(frame[kAddressOffset]);
    reading.function = quint8(frame[kFunctionOffset]);
    if (!modbusCrcFits(frame)) {
        reading.problem = RequestProblem::CrcWrong;
        return reading;
    }
    // The frame has at least eight bytes at this point, so both offsets are valid for every kind.
    const quint8 variant = quint8(frame[kRequestVariantOffset]);
    const quint8 position = quint8(frame[kRequestPositionOffset]);
    switch (reading.function) {
    case kFunctionReadHoldingRegisters:
    case kFunctionReadInputRegisters:
        reading.request =
            RegisterReadRequest{reading.address, reading.function, wordAt(frame, kRequestRegisterOffset),
                                wordAt(frame, kRequestValueOffset)};
        break;
    case kFunctionAddressChange:
        // An address change is accepted only when it names register 0x0B00.
        if (wordAt(frame, kRequestRegisterOffset) != kAddressRegister)
            reading.problem = RequestProblem::OtherRegister;
        else
            reading.request = AddressChangeRequest{reading.address, wordAt(frame, kRequestValueOffset)};
        break;
    case kFunctionSerialNumberStore:
        if (variant == kStoreIdentify) {
            reading.request = IdentifyRequest{reading.address, position};
        } else if (variant == kStoreSerialNumber) {
            SerialNumberWriteRequest write{reading.address, position, {}};
            for (size_t i = 0; i < write.serial.size(); ++i)
                write.serial[i] = quint8(frame[kRequestSerialNumberOffset + int(i)]);
            reading.request = write;
        } else {
            reading.problem = RequestProblem::UnknownVariant;
        }
        break;
    case kFunctionSerialNumberRead:
        // Only the position is read; the variant byte and the count after it are not compared.
        reading.request = SerialNumberReadRequest{reading.address, position};
        break;
    case kFunctionBusQuery:
        // The address byte and the bytes after the variant are not compared, so any address with
        // 25 02 reads as an address query.
        if (variant == kQueryAddress)
            reading.request = AddressReadRequest{};
        else if (variant == kQuerySensorSearch)
            reading.request = SensorSearchRequest{};
        else
            reading.problem = RequestProblem::UnknownVariant;
        break;
    default:
        // The frame still has a valid length and CRC, and its address and function are reported
        // with the problem.
        reading.problem = RequestProblem::UnknownFunction;
        break;
    }
    return reading;
}
