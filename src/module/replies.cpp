// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/replies.h"

#include "module/crc16.h"
#include "module/overloaded.h"

namespace {

// Builds the first three bytes every reply shares: address, function, and a third byte that is a
// byte count, a query kind or an exception code. The reserve covers the largest register reply, 3
// + 2 × 125 + 2 = 255 bytes.
QByteArray head(quint8 address, quint8 function, quint8 third) {
    QByteArray bytes;
    bytes.reserve(kReplyDataOffset + 2 * kMostRegistersPerRead + kCrcLength);
    bytes.append(char(address)).append(char(function)).append(char(third));
    return bytes;
}

// Reads the byte as unsigned. The offset must lie inside the reply; each caller reads only after
// checkReply has confirmed the whole frame length.
quint8 byteAt(QByteArrayView reply, int offset) {
    return quint8(reply[offset]);
}

// An empty value carrying the given verdict. Callers pass on checkReply's fault unchanged.
template <typename T>
ReplyResult<T> refused(ReplyVerdict verdict) {
    return ReplyResult<T>{std::nullopt, verdict};
}

// The frame passed checkReply, but a fixed byte inside it does not match; the exception code stays
// 0.
template <typename T>
ReplyResult<T> malformed() {
    return refused<T>(ReplyVerdict{ReplyFault::Malformed, 0});
}

// The identify, the serial-number read and write all answer alike, under their own function.
ExpectedReply serialNumberExpected(quint8 address, quint8 function) {
    // Takes the address and the 13-byte length from a serial-number read's expectation. The
    // position is left at 0 because it does not affect the expected reply. The function byte is
    // then replaced, so identify and write replies (22) are checked the same way as reads (23).
    ExpectedReply expected = expectedReply(SerialNumberReadRequest{address, 0});
    expected.function = function;
    return expected;
}

// Copies as many bytes as SerialNumberBytes holds, starting at the first data byte. It runs only
// after the length check has passed.
SerialNumberBytes serialAt(QByteArrayView reply) {
    SerialNumberBytes serial{};
    for (size_t i = 0; i < serial.size(); ++i)
        serial[i] = byteAt(reply, kReplyDataOffset + int(i));
    return serial;
}

} // namespace

// Encodes each reply kind the way the module sends it, then appends the CRC.
QByteArray buildReply(const ModuleReply& reply) {
    return std::visit(
        Overloaded{
            [](const RegisterReply& r) {
                // The byte count is two per word. For example, 24 words give 0x30.
                QByteArray bytes = head(r.address, r.function, quint8(2 * r.words.size()));
                // Each word is sent high byte first.
                for (const quint16 word : r.words)
                    bytes.append(char(word >> 8)).append(char(word & 0xFF));
                return withModbusCrc(bytes);
            },
            [](const SerialNumberReply& r) {
                QByteArray bytes = head(r.address, r.function, kSerialNumberReplyBytes);
                for (const quint8 b : r.serial)
                    bytes.append(char(b));
                return withModbusCrc(bytes);
            },
            [](const AddressReply& r) {
                // The address is written twice, as the frame address and as the data byte, which
                // is the pair readAddressReply compares.
                return withModbusCrc(
                    head(r.address, kFunctionBusQuery, kAddressReplyKind).append(char(r.address)));
            },
            [](const AddressChangeReply& r) {
                // The confirmation repeats the address-change request, sent from the new address
                // and naming that same address as the value. Building it from buildRequest keeps
                // the two byte-for-byte equal.
                return buildRequest(AddressChangeRequest{r.address, r.address});
            },
            [](const SensorCountReply& r) {
                return withModbusCrc(
                    head(r.address, kFunctionBusQuery, kSensorCountReplyKind).append(char(r.sensors)));
            },
        },
        reply);
}

// Five bytes: address, function with the top bit set (0x03 becomes 0x83), code, CRC.
QByteArray buildExceptionReply(quint8 address, quint8 function, quint8 code) {
    return withModbusCrc(head(address, quint8(function | kExceptionBit), code));
}

ReplyResult<QList<quint16>> readRegisterReply(QByteArrayView reply, quint8 address, quint8 function,
                                              int count) {
    using Result = ReplyResult<QList<quint16>>;
    // The expectation needs only the address, the function and the count, which fixes the length
    // at 5 + 2 × count. The start register is irrelevant, so it is 0.
    const ReplyVerdict verdict =
        checkReply(expectedReply(RegisterReadRequest{address, function, 0, quint16(count)}), reply);
    if (!verdict.ok())
        return refused<QList<quint16>>(verdict);
    // The byte count must agree with the request. For count 24 it must be 0x30; otherwise the
    // reply is Malformed even though its length was right.
    if (byteAt(reply, kReplyByteCountOffset) != quint8(2 * count))
        return malformed<QList<quint16>>();
    QList<quint16> words;
    words.reserve(count);
    for (int k = 0; k < count; ++k) {
        const int at = kReplyDataOffset + 2 * k;
        // Rebuilds each word high byte first. For example, bytes 01 2C give 0x012C.
        words.append(quint16(byteAt(reply, at) << 8 | byteAt(reply, at + 1)));
    }
    return Result{words, {}};
}

ReplyResult<SerialNumberBytes> readSerialNumberReply(QByteArrayView reply, quint8 address, quint8 function) {
    const ReplyVerdict verdict = checkReply(serialNumberExpected(address, function), reply);
    if (!verdict.ok())
        return refused<SerialNumberBytes>(verdict);
    if (byteAt(reply, kReplyByteCountOffset) != kSerialNumberReplyBytes)
        return malformed<SerialNumberBytes>();
    return ReplyResult<SerialNumberBytes>{serialAt(reply), {}};
}

ReplyResult<SerialNumberBytes> readSerialNumberWriteReply(QByteArrayView reply, quint8 address,
                                                          const SerialNumberBytes& written) {
    // If the echoed bytes differ from what was written, the value is kept and only the verdict
    // changes. The caller then sees ok() false while still holding what the module says it stored.
    ReplyResult<SerialNumberBytes> result = readSerialNumberReply(reply, address, kFunctionSerialNumberStore);
    if (result.ok() && *result.value != written)
        result.verdict = ReplyVerdict{ReplyFault::EchoDiffers, 0};
    return result;
}

ReplyResult<quint8> readAddressReply(QByteArrayView reply) {
    // The request is a broadcast, so any module's address is accepted.
    const ReplyVerdict verdict = checkReply(expectedReply(AddressReadRequest{}), reply);
    if (!verdict.ok())
        return refused<quint8>(verdict);
    // The address stands twice; a reply whose two do not agree cannot be believed.
    if (byteAt(reply, kReplyByteCountOffset) != kAddressReplyKind ||
        byteAt(reply, kReplyDataOffset) != byteAt(reply, kAddressOffset))
        return malformed<quint8>();
    return ReplyResult<quint8>{byteAt(reply, kReplyDataOffset), {}};
}

// A refusal is already handled by checkReply, which expects it from currentAddress. A confirmation
// must come from the truncated newAddress.
ReplyResult<quint8> readAddressChangeReply(QByteArrayView reply, quint8 currentAddress, quint16 newAddress) {
    const ReplyVerdict verdict =
        checkReply(expectedReply(AddressChangeRequest{currentAddress, newAddress}), reply);
    if (!verdict.ok())
        return refused<quint8>(verdict);
    // Length, CRC, address and function already fit, so a mismatch here lies in the register or
    // value bytes. The address the reply came from is returned with EchoDiffers.
    if (reply != buildReply(AddressChangeReply{quint8(newAddress)}))
        return ReplyResult<quint8>{byteAt(reply, kAddressOffset), ReplyVerdict{ReplyFault::EchoDiffers, 0}};
    return ReplyResult<quint8>{quint8(newAddress), {}};
}

ReplyResult<int> readSensorCountReply(QByteArrayView reply) {
    const ReplyVerdict verdict = checkReply(expectedReply(SensorSearchRequest{}), reply);
    if (!verdict.ok())
        return refused<int>(verdict);
    if (byteAt(reply, kReplyByteCountOffset) != kSensorCountReplyKind)
        return malformed<int>();
    // The count byte is returned as 0 to 255.
    return ReplyResult<int>{int(byteAt(reply, kReplyDataOffset)), {}};
}

// Dispatches to the reader for the request's kind and wraps its value in the matching ModuleReply
// alternative.
ReplyResult<ModuleReply> readReply(const ModuleRequest& request, QByteArrayView reply) {
    using Result = ReplyResult<ModuleReply>;
    // Passes the verdict through even when a value exists, so an EchoDiffers result keeps both its
    // value and its fault.
    const auto wrap = [](auto read, auto make) {
        if (!read.value)
            return Result{std::nullopt, read.verdict};
        return Result{ModuleReply{make(*read.value)}, read.verdict};
    };
    return std::visit(
        Overloaded{
            [&](const RegisterReadRequest& r) {
                // The reply is checked against the request's own address, function and count.
                return wrap(readRegisterReply(reply, r.address, r.function, r.count),
                            [&](const QList<quint16>& words) {
                                return RegisterReply{r.address, r.function, words};
                            });
            },
            [&](const IdentifyRequest& r) {
                return wrap(readSerialNumberReply(reply, r.address, kFunctionSerialNumberStore),
                            [&](const SerialNumberBytes& s) {
                                return SerialNumberReply{r.address, kFunctionSerialNumberStore, s};
                            });
            },
            [&](const SerialNumberReadRequest& r) {
                return wrap(readSerialNumberReply(reply, r.address, kFunctionSerialNumberRead),
                            [&](const SerialNumberBytes& s) {
                                return SerialNumberReply{r.address, kFunctionSerialNumberRead, s};
                            });
            },
            [&](const AddressReadRequest&) {
                return wrap(readAddressReply(reply), [](quint8 a) { return AddressReply{a}; });
            },
            [&](const AddressChangeRequest& r) {
                return wrap(readAddressChangeReply(reply, r.address, r.newAddress),
                            [](quint8 a) { return AddressChangeReply{a}; });
            },
            [&](const SensorSearchRequest&) {
                return wrap(readSensorCountReply(reply), [&](int k) {
                    // A sensor search is a broadcast, so the reply records the address of the
                    // module that actually answered, read from the frame. Its length was already
                    // checked.
                    return SensorCountReply{quint8(reply[kAddressOffset]), quint8(k)};
                });
            },
            [&](const SerialNumberWriteRequest& r) {
                // A serial-number write's reply carries function 22, like an identify.
                return wrap(readSerialNumberWriteReply(reply, r.address, r.serial),
                            [&](const SerialNumberBytes& s) {
                                return SerialNumberReply{r.address, kFunctionSerialNumberStore, s};
                            });
            },
        },
        request);
}
