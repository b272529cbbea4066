// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/serial_number_list.h"

#include <QtGlobal>

// The serial numbers the sensor operations keep between events: those read back, which a save
// writes into a list file, and those imported from one, which are written back; and how many
// entries the last import or save had, which the write-back runs up to.
struct SerialNumberTables {
    SnTableArray SnTable{};         // serial numbers read back, index 0..64
    SnFileLinesArray SnFileLines{}; // lines of the imported list file, index 0..128
    qint16 ChennelNum = 0;          // number of serial-number entries
};
