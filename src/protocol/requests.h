// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <optional>

class Form;
class QByteArray;
class ExchangeTap;
class SerialLink;
struct RequestFrame;

// The seven requests: each prepares the serial link in its fixed order, builds its frame from
// the boxes, records what it expects (CmdMode, thresholds, CmdText), echoes the frame into
// txtCommand and writes it if the port is open.
//
// A value that does not fit its frame byte never goes out: the request is refused before it
// touches anything, and says which value it was, so the caller can give the field's message.
// WriteSensorID is the exception: it stops at the bad byte after its preparation steps.
class Requests {
public:
    enum class Field {
        StationId,        // module address, txtStationID
        FunctionCode,     // txtFunID
        StartId,          // txtStartID
        DataLength,       // register count, txtDataLength
        IdentifyPosition, // txtSensorReadID
        ReadPosition,     // the serial-number read's Sensorid
        CurrentAddress,   // txtSetID(0)
        NewAddress,       // txtSetID(1)
        WritePosition,    // txtObjSensorid
        SerialNumberByte, // one of txtSenseSn(0..7)
    };
    struct Refusal {
        Field field;
        int serialByte = -1; // SerialNumberByte: which of the eight, 0..7
    };
    using Result = std::optional<Refusal>; // empty: the request went through the sequence

    Requests(Form& form, SerialLink& link);

    // Told of every frame handed to the open port.
    void setTap(ExchangeTap* tap) { tap_ = tap; }

    // Register read; the caller has found the port open.
    Result registerRead();
    Result identify();
    // The caller sets CmdMode to 3 first.
    Result ReadSensorID(qint16 Sensorid);
    void addressRead();
    Result addressChange();
    void sensorSearch();
    Result WriteSensorID();

private:
    void prepareReceive();
    void recordCrc(const RequestFrame& frame);
    void send(const RequestFrame& frame);
    void writeIfOpen(const QByteArray& frame);

    Form& form_;
    SerialLink& link_;
    ExchangeTap* tap_ = nullptr;
};
