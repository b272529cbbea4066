// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/request_frames.h"

#include "module/hex_text.h"
#include "module/protocol.h"

namespace {

// Builds the frame bytes from the request and takes the echo from those same bytes, so the echo
// matches the frame as built; a caller that changes the bytes or the echo afterwards, as identify
// and sensor search do, does so on this result.
RequestFrame windowFrame(const ModuleRequest& request, qint16 cmdMode, int threshold) {
    RequestFrame frame;
    frame.request = request;
    frame.bytes = buildRequest(request);
    frame.echo = requestHexText(frame.bytes);
    frame.cmdMode = cmdMode;
    frame.threshold = threshold;
    return frame;
}

} // namespace

// Every request other than a register read counts as present; a register read counts only with one
// of the two register-read function codes, so any other code typed in gives false.
bool moduleHasRequest(const RequestFrame& frame) {
    const auto* read = std::get_if<RegisterReadRequest>(&frame.request);
    return !read || read->function == kFunctionReadHoldingRegisters ||
           read->function == kFunctionReadInputRegisters;
}

RequestFrame registerReadFrame(quint8 address, quint8 function, quint16 start, quint16 count) {
    return windowFrame(RegisterReadRequest{address, function, start, count}, CmdModeRegisterRead,
                       registerReplyLength(count));
}

// The generic echo from windowFrame is replaced by identifyHexText of the same bytes; the bytes
// and threshold stay as built.
RequestFrame identifyFrame(quint8 address, quint8 position) {
    RequestFrame frame =
        windowFrame(IdentifyRequest{address, position}, CmdModeIdentify, kSerialNumberReplyLength);
    frame.echo = identifyHexText(frame.bytes);
    return frame;
}

RequestFrame serialNumberReadFrame(quint8 address, quint8 position) {
    // The module answers with 13 bytes; the event is armed at 11 and reads whatever has arrived by then.
    constexpr int kWindowThreshold = 11;
    return windowFrame(SerialNumberReadRequest{address, position}, CmdModeSerialNumberRead, kWindowThreshold);
}

RequestFrame addressReadFrame() {
    return windowFrame(AddressReadRequest{}, CmdModeAddress, kAddressReplyLength);
}

RequestFrame addressChangeFrame(quint8 currentAddress, quint8 newAddress) {
    return windowFrame(AddressChangeRequest{currentAddress, newAddress}, CmdModeAddress,
                       kAddressChangeReplyLength);
}

RequestFrame sensorSearchFrame() {
    // Nine bytes go out, the last a zero after the CRC; only the first eight are echoed.
    RequestFrame frame = windowFrame(SensorSearchRequest{}, CmdModeSensorSearch, kSensorCountReplyLength);
    // Appended after windowFrame has taken the echo, which is why the echo stays at eight bytes
    // while nine are written.
    frame.bytes.append('\0');
    return frame;
}

RequestFrame serialNumberWriteFrame(quint8 address, quint8 position, const SerialNumberBytes& serial) {
    return windowFrame(SerialNumberWriteRequest{address, position, serial}, CmdModeSerialNumberWrite,
                       kSerialNumberReplyLength);
}
