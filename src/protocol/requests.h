#pragma once

#include <QtGlobal>
#include <optional>

class Form;
class QByteArray;
class QLineEdit;
class SerialLink;
struct RequestFrame;

// The seven requests: each prepares the serial link in its fixed order, builds its frame from
// the boxes, records what it expects (CmdMode, thresholds, CmdText), echoes the frame into
// txtCommand and writes it if the port is open.
//
// A value that does not fit its frame byte never goes out: the request is refused before it
// touches anything, and the box that holds the value is returned so the caller can name it.
// WriteSensorID is the exception: it stops at the bad byte after its preparation steps.
// ReadSensorID names txtSensorid2 for a Sensorid outside 0..255: that is where its callers
// take the number from.
class Requests {
public:
    struct Refusal {
        QLineEdit* box; // the box whose value cannot become a byte
    };
    using Result = std::optional<Refusal>; // empty: the request went through the sequence

    Requests(Form& form, SerialLink& link);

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
};
