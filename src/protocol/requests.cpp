// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/requests.h"

#include "app/form.h"
#include "link/serial_link.h"
#include "module/hex_text.h"
#include "module/numbers.h"
#include "module/request_frames.h"
#include "protocol/exchange_tap.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The function code is rounded to the nearest whole number (halves to even), not cut down.
std::optional<quint8> functionCodeFromText(const QString& text) {
    const std::optional<double> number = numberFromText(text);
    if (!number)
        return std::nullopt;
    return byteFromInteger(roundHalfEven(*number));
}

} // namespace

Requests::Requests(Form& form, SerialLink& link) : form_(form), link_(link) {}

// Every request starts from an empty receive buffer with no receive event armed, so that nothing
// left over from an earlier exchange is taken for the reply to this one.
void Requests::prepareReceive() {
    if (tap_)
        emit tap_->inputDiscarding();
    link_.setInBufferCount(0);
    link_.setInputLen(0);
    link_.setInputMode(1);
    link_.setRThreshold(0);
}

void Requests::recordCrc(const RequestFrame& frame) {
    // The names run against the byte order: HiByte is the CRC's low-order byte, sent first.
    form_.state.HiByte = qint32(quint8(frame.bytes.at(frame.crcSpan + 1)));
    form_.state.LoByte = quint8(frame.bytes.at(frame.crcSpan + 2));
}

void Requests::writeIfOpen(const QByteArray& frame) {
    if (link_.portOpen()) {
        form_.bringToFront(form_.imgConnected);
        if (link_.output(frame) && tap_)
            emit tap_->requestWritten(form_.state.CmdMode, frame);
    } else {
        form_.bringToFront(form_.imgNotConnected);
    }
}

// The sequence shared by identify, serial-number read, address read and change, and sensor search.
// The caller has set CmdMode and emptied CmdText.
void Requests::send(const RequestFrame& frame) {
    FormState& state = form_.state;
    prepareReceive();
    recordCrc(frame);
    // The identify request alone records its reply length and echoes with its own digit rule.
    const bool identifying = frame.cmdMode == CmdModeIdentify;
    if (identifying)
        state.CmdLenth = qint16(frame.threshold);
    const QByteArrayView echoed = QByteArrayView(frame.bytes).first(frame.echoLength);
    // Assigned rather than appended: the echo shows this request alone even if a caller forgot
    // to empty CmdText.
    state.CmdText = identifying ? identifyHexText(echoed) : requestHexText(echoed);
    link_.setRThreshold(frame.threshold);
    form_.txtCommand->setText(state.CmdText);
    writeIfOpen(frame.bytes);
}

Requests::Result Requests::registerRead() {
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return Refusal{Field::StationId};
    const std::optional<quint8> function = functionCodeFromText(form_.txtFunID->text());
    if (!function)
        return Refusal{Field::FunctionCode};
    const std::optional<quint8> start = byteFromText(form_.txtStartID->text());
    if (!start)
        return Refusal{Field::StartId};
    const std::optional<quint8> count = byteFromText(form_.txtDataLength->text());
    if (!count)
        return Refusal{Field::DataLength};
    const RequestFrame frame = registerReadFrame(*address, *function, *start, *count);

    // Its own order: pending image first, CmdMode only once the threshold is armed, echo last.
    FormState& state = form_.state;
    form_.bringToFront(form_.ImgYellow);
    prepareReceive();
    recordCrc(frame);
    state.ReplyLength = qint16(frame.threshold);
    link_.setRThreshold(state.ReplyLength);
    state.CmdMode = frame.cmdMode;
    // The caller found the port open; should it not be, the link refuses the write.
    if (link_.output(frame.bytes) && tap_)
        emit tap_->requestWritten(state.CmdMode, frame.bytes);
    state.CmdText = requestHexText(QByteArrayView(frame.bytes).first(frame.echoLength));
    form_.txtCommand->setText(state.CmdText);
    return std::nullopt;
}

Requests::Result Requests::identify() {
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return Refusal{Field::StationId};
    const std::optional<quint8> position = byteFromText(form_.txtSensorReadID->text());
    if (!position)
        return Refusal{Field::IdentifyPosition};
    send(identifyFrame(*address, *position));
    return std::nullopt;
}

Requests::Result Requests::ReadSensorID(qint16 Sensorid) {
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return Refusal{Field::StationId};
    const std::optional<quint8> position = byteFromInteger(Sensorid);
    if (!position)
        return Refusal{Field::ReadPosition};
    form_.txtState->clear();
    form_.state.CmdText.clear();
    send(serialNumberReadFrame(*address, *position));
    return std::nullopt;
}

void Requests::addressRead() {
    send(addressReadFrame());
}

Requests::Result Requests::addressChange() {
    const std::optional<quint8> current = byteFromText(form_.txtSetID[0]->text());
    if (!current)
        return Refusal{Field::CurrentAddress};
    const std::optional<quint8> next = byteFromText(form_.txtSetID[1]->text());
    if (!next)
        return Refusal{Field::NewAddress};
    send(addressChangeFrame(*current, *next));
    return std::nullopt;
}

void Requests::sensorSearch() {
    send(sensorSearchFrame());
}

Requests::Result Requests::WriteSensorID() {
    FormState& state = form_.state;
    form_.txtState->clear();
    if (tap_)
        emit tap_->inputDiscarding();
    // The same preparation as at start-up, so a write also recovers a link left in any state.
    resetSerialControl(link_);
    form_.txtCommand->clear();
    form_.bringToFront(form_.ImgYellow);
    state.CmdMode = CmdModeSerialNumberWrite;
    prepareReceive();

    // A value that is no byte ends the write here, with nothing armed and nothing sent.
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return Refusal{Field::StationId};
    const std::optional<quint8> position = byteFromText(form_.txtObjSensorid->text());
    if (!position)
        return Refusal{Field::WritePosition};
    SerialNumberBytes serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const std::optional<quint8> byte = hexByteFromText(form_.txtSenseSn[i]->text());
        if (!byte)
            return Refusal{Field::SerialNumberByte, int(i)};
        serial[i] = *byte;
    }
    const RequestFrame frame = serialNumberWriteFrame(*address, *position, serial);

    recordCrc(frame);
    state.CmdText = requestHexText(QByteArrayView(frame.bytes).first(frame.echoLength));
    link_.setRThreshold(frame.threshold);
    form_.txtCommand->setText(state.CmdText);
    writeIfOpen(frame.bytes);
    return std::nullopt;
}
