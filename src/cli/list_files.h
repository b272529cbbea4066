// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"
#include "module/serial_number.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One entry of a list file to write: its number (= the position it goes to) and its bytes.
struct ListEntry {
    int number = 0;
    SerialNumberBytes serial{};
};

struct ListToWrite {
    QList<ListEntry> entries;        // in file order, empty entries left out
    QList<int> skipped;              // numbers of the empty entries in range
    QList<ListEntry> wrongCheckByte; // entries whose last byte is not the check byte of the seven before
    int fileEntries = 0;             // the count the file gives
};

// Reads a list file in the window's format and checks every entry from `from` to `to` (default:
// all) before anything is sent: a regular file of at most the window's size limit, complete as
// its count says, each entry in range empty or eight hex bytes. Else why the file cannot be
// written; nothing is sent then.
Outcome<ListToWrite> loadListToWrite(const QString& path, std::optional<int> from, std::optional<int> to);

// "entry 3, 28 01 6B 1D 4E 0A 00 C5, ends in C5, not its check byte CF"
QString checkByteMistake(const ListEntry& entry);

// "28 01 6B 1D 4E 0A 00 C5": a serial number as the window keeps it in its lists.
QString serialNumberText(const SerialNumberBytes& serial);

// The list file for the numbers read from positions 1..n, as the window saves it.
QByteArray listFileOf(const QList<SerialNumberBytes>& serials);
