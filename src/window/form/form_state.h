// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// What the window keeps between events and several features read; a feature's own state lives
// in its feature. Names as the module's documentation spells them.
struct FormState {
    bool PortReady = false; // a port selection has tried to open the port
    qint16 MaxSensor = 0;   // highest sensor position for identification; 24 after start-up
    qint32 EventCount = 0;  // serial events and 0xFFFF readings, shown in lblErrCounter
};
