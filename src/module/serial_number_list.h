// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>

// The serial-number list file and the tables behind it, free of any widget: bytes in, result out.
//
// The file: line 1 the entry count in decimal, then each entry in double quotes, CR LF after every
// line and nothing else. Entries are serial-number texts such as "28 FF 4C 1A 03 16 04 9E".

// A list file larger than this is no list (129 entries take a few kilobytes): it is refused
// before anything is read.
inline constexpr qint64 kMaxListFileBytes = 1 << 20;

using SnTableArray = std::array<QString, 65>;      // SnTable: read back, index 0..64
using SnFileLinesArray = std::array<QString, 129>; // SnFileLines: imported, index 0..128

// The whole file for `count` entries taken from SnTable(1..count); an entry past the table is "".
QByteArray listFileBytes(qint16 count, const SnTableArray& SnTable);

// SnTable(n) = text; numbers past the table are skipped (the listing line is still written).
void storeSerialNumber(SnTableArray& SnTable, int n, const QString& text);

// What the item reader got from a list file, in the order it read it. Reading stops at the first
// failure; what came before it stays.
struct ListFileRead {
    std::optional<qint16> count; // item 1; empty when the file has none or it is no 16-bit whole number
    QStringList entries;         // entries 1.. as read, quotes taken off; at most 128
    bool complete = false;       // every item the count asks for was read
};

// Items are separated by commas and line ends (CR LF, CR or LF); blanks before an item are skipped.
// A quoted item runs to the next quote, commas and all; one whose quote never closes is unreadable.
// A count above 255 fails before the first entry, one above 128 after entry 128.
ListFileRead readListFile(QByteArrayView bytes);

// What an import lists in TXTSN: the count line, then "01#: entry" per entry read, CR LF after each.
QString importCountLine(qint16 count);
QString importEntryLine(int number, const QString& entry);

// The fields of an entry: cut at every single blank; an empty entry has none.
QStringList serialNumberFields(const QString& entry);

// The fill step's source: the entry at the cursor (rounded, halves to even) must be one of
// 0..128. Gives its first eight fields, fewer when the entry has fewer (a failure after the boxes
// before the missing field are set), or nothing when the cursor names no entry.
struct FillFields {
    QStringList fields; // at most 8, in box order
    bool complete = false;
};
FillFields fillFields(const SnFileLinesArray& SnFileLines, const QString& cursorText);
