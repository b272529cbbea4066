// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/requests.h"
#include "module/serial_number.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The requests as the window sends them: the frame plus what the window's reception needs.

// What the last request expects back; selects the reply handler.
enum CmdModeValue : qint16 {
    CmdModeNone = 0,
    CmdModeRegisterRead = 1,
    CmdModeIdentify = 2,
    CmdModeSerialNumberRead = 3,
    CmdModeAddress = 5,
    CmdModeSensorSearch = 6,
    CmdModeSerialNumberWrite = 8,
};

struct RequestFrame {
    ModuleRequest request; // the request the frame carries
    QByteArray bytes;      // the whole frame, CRC included, exactly as written
    QString echo;          // what txtCommand shows of it
    qint16 cmdMode = CmdModeNone;
    int threshold = 0; // receive threshold armed before the frame is written
};

// What the frame's request expects back.
inline ExpectedReply expectedReply(const RequestFrame& frame) {
    return expectedReply(frame.request);
}

// Whether the module has the frame's request. The register read goes out with whatever function
// code the engineer enters, and the module refuses one it lacks.
bool moduleHasRequest(const RequestFrame& frame);

// address, function code, start, count (16 bits each), crc; threshold 2 * count + 5.
RequestFrame registerReadFrame(quint8 address, quint8 function, quint16 start, quint16 count);
// address 22 01 position 00 04 crc; threshold 13. Echoed with the identify's own digit rule.
RequestFrame identifyFrame(quint8 address, quint8 position);
// address 23 01 position 00 08 crc; threshold 11.
RequestFrame serialNumberReadFrame(quint8 address, quint8 position);
// FA 25 02 00 00 01 99 FE; threshold 6.
RequestFrame addressReadFrame();
// current 06 0B 00 00 new crc; threshold 8.
RequestFrame addressChangeFrame(quint8 currentAddress, quint8 newAddress);
// FA 25 05 01 00 02 89 4B 00 (nine bytes, eight echoed); threshold 6.
RequestFrame sensorSearchFrame();
// address 22 0C position sn0..sn7 crc; threshold 13.
RequestFrame serialNumberWriteFrame(quint8 address, quint8 position, const SerialNumberBytes& serial);
