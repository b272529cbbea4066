// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A register word in hundredths of a degree: 0xFFFF is no reading (no sensor, or none read),
// 0..20000 is 0.00..200.00, above 20000 is negative (word - 65536).
inline constexpr quint16 kNoReadingWord = 0xFFFF;
inline constexpr int kHighestHundredths = 20000;
inline constexpr int kLowestHundredths = -45535; // the word 20001
// -0.01 would be the word 0xFFFF, which reads as no reading: no temperature the words carry.
inline constexpr int kUnsayableHundredths = -1;

// Signed hundredths of a degree for a word other than kNoReadingWord.
int temperatureHundredths(quint16 word);

// Both ways with no reading as nullopt. A temperature the words cannot carry (outside the range,
// or -0.01) has no word: nullopt.
std::optional<int> temperatureFromWord(quint16 word);
std::optional<quint16> temperatureWord(std::optional<int> hundredths);

// Box text: "0" for no reading, otherwise "#0.00" (25.00, 0.05, -2.00, -455.35).
QString temperatureText(quint16 word);
