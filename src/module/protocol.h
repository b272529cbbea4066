// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Every fact of the module's Modbus RTU dialect, named once. Frames are: address, function,
// data, CRC-16 (crc16.h). Requests and replies are built and read in requests.h and replies.h.

// Addresses.
inline constexpr quint8 kBroadcastAddress = 0xFA; // answered only by the address read and the sensor search
inline constexpr quint8 kHighestModuleAddress = 249;

// Function codes.
inline constexpr quint8 kFunctionReadHoldingRegisters = 0x03;
inline constexpr quint8 kFunctionReadInputRegisters = 0x04;
inline constexpr quint8 kFunctionAddressChange = 0x06;     // writes the address register
inline constexpr quint8 kFunctionSerialNumberStore = 0x22; // identify, or write a serial number
inline constexpr quint8 kFunctionSerialNumberRead = 0x23;
inline constexpr quint8 kFunctionBusQuery = 0x25; // address read, sensor search; on the broadcast address

// The byte after the function code that tells requests sharing a function apart.
inline constexpr quint8 kStoreIdentify = 0x01;     // 22 01: attach a new sensor's number at a position
inline constexpr quint8 kStoreSerialNumber = 0x0C; // 22 0C: write eight given bytes at a position
inline constexpr quint8 kQueryAddress = 0x02;      // 25 02
inline constexpr quint8 kQuerySensorSearch = 0x05; // 25 05

// The register an address change writes.
inline constexpr quint16 kAddressRegister = 0x0B00;

// Registers: one per sensor, a temperature word each (temperature.h).
inline constexpr int kRegisterCount = 24;
inline constexpr int kMostRegistersPerRead = 125; // the Modbus limit for one read

// Exceptions: the function code with this bit set, then one code byte.
inline constexpr quint8 kExceptionBit = 0x80;
inline constexpr quint8 kExceptionIllegalFunction = 0x01;
inline constexpr quint8 kExceptionIllegalDataAddress = 0x02;
inline constexpr quint8 kExceptionIllegalDataValue = 0x03;
inline constexpr quint8 kExceptionDeviceFailure = 0x04;
// A Modbus TCP gateway's own answers for the module behind it: no path to it, and no reply from it.
inline constexpr quint8 kExceptionGatewayPathUnavailable = 0x0A;
inline constexpr quint8 kExceptionGatewayTargetNoResponse = 0x0B;

// Byte offsets shared by every frame.
inline constexpr int kAddressOffset = 0;
inline constexpr int kFunctionOffset = 1;
inline constexpr int kCrcLength = 2;

// Requests. All are eight bytes but the serial-number write (fourteen).
inline constexpr int kRequestLength = 8;
inline constexpr int kSerialNumberWriteRequestLength = 14;
inline constexpr int kRequestVariantOffset = 2;  // 22 and 25: which request
inline constexpr int kRequestRegisterOffset = 2; // 03/04: first register; 06: the register written (16 bits)
inline constexpr int kRequestValueOffset = 4;    // 03/04: register count; 06: the new address (16 bits)
inline constexpr int kRequestPositionOffset = 3; // 22, 23: serial-number position
inline constexpr int kRequestSerialNumberOffset = 4;   // 22 0C: the eight bytes written
inline constexpr quint8 kIdentifyWords = 0x04;         // 22 01 p 00 04
inline constexpr quint8 kSerialNumberReadBytes = 0x08; // 23 01 p 00 08
inline constexpr quint8 kSerialNumberReadVariant = 0x01;
inline constexpr quint8 kQueryAddressCount = 0x01; // 25 02 00 00 01
inline constexpr quint8 kSensorSearchFirst = 0x01; // 25 05 01 00 02
inline constexpr quint8 kSensorSearchCount = 0x02;

// Replies.
inline constexpr int kReplyByteCountOffset = 2; // 03/04, 22, 23: how many data bytes follow; 25: its kind
inline constexpr int kReplyDataOffset = 3;      // first data byte
inline constexpr int kExceptionCodeOffset = 2;
inline constexpr int kExceptionReplyLength = 5;       // address, function | 80, code, CRC
inline constexpr int kSerialNumberReplyLength = 13;   // address, function, 08, eight bytes, CRC
inline constexpr int kAddressReplyLength = 6;         // address, 25, 02, address, CRC
inline constexpr int kSensorCountReplyLength = 6;     // address, 25, 01, count, CRC
inline constexpr int kAddressChangeReplyLength = 8;   // the request echoed from the new address
inline constexpr quint8 kAddressReplyKind = 0x02;     // a 25 02 a: the address follows
inline constexpr quint8 kSensorCountReplyKind = 0x01; // a 25 01 k: the count of sensors follows
inline constexpr quint8 kSerialNumberReplyBytes = 0x08;

// Bytes of a register read's reply: address, function, byte count, two per register, CRC.
constexpr int registerReplyLength(int count) {
    return 5 + 2 * count;
}
