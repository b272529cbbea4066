// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <array>

// A sensor's serial number: its eight-byte 1-Wire ROM code, family byte first, check byte last.
using SerialNumberBytes = std::array<quint8, 8>;

inline constexpr quint8 kSerialNumberFamily = 0x28; // the first byte of every temperature sensor's number
inline constexpr int kSerialNumberCheckedBytes = 7; // the check byte covers the seven before it

// Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1, reflected, init 0): the ROM code's last byte.
quint8 serialCheckByte(QByteArrayView bytes);

// The seven given bytes completed with their check byte.
SerialNumberBytes withCheckByte(SerialNumberBytes serial);

// True when the last byte is the check byte of the seven before it.
bool checkByteFits(const SerialNumberBytes& serial);
