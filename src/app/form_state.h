// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// What the window keeps between events. Names as the module's documentation spells them.
struct FormState {
    qint16 CommNum = 0;                   // serial port number: COMn
    qint32 CommRate = 0;                  // baud rate
    bool PortReady = false;               // a port selection has tried to open the port
    qint16 MaxSensor = 0;                 // highest sensor position for identification; 24 after start-up
    qint32 EventCount = 0;                // serial events and 0xFFFF readings, shown in lblErrCounter
    qint16 CmdMode = 0;                   // kind of the last request; selects the reply handler
    std::array<QString, 65> SnTable;      // serial numbers read back, index 0..64
    std::array<QString, 129> SnFileLines; // lines of the imported list file, index 0..128
    qint16 ChennelNum = 0;                // number of serial-number entries
};
