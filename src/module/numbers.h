// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The one place where text from a box becomes a number, and a number becomes box text.

// The system locale's conversion of the whole text; empty, infinite and NaN texts are no number.
std::optional<double> numberFromText(const QString& text);

// Integer part rounded down (2.7 -> 2, -0.5 -> -1); no number -> nullopt.
std::optional<qint64> integerPartOf(const QString& text);
qint64 integerPartOf(double value);

// value + step, held at the ends of qint64 instead of overflowing: a box's integer part may be
// either end (saturated from "-1e300" or "1e300"), and one more or one less stays there.
qint64 steppedInteger(qint64 value, qint64 step);

// Nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4).
qint64 roundHalfEven(double value);

// A value for one frame byte: 0..255, else nullopt.
std::optional<quint8> byteFromInteger(qint64 value);

// Integer part of the box text as one frame byte.
std::optional<quint8> byteFromText(const QString& text);

// A serial-number byte typed in hex ("28", "F"); 0..255 else nullopt.
std::optional<quint8> hexByteFromText(const QString& text);

// Shortest decimal text without leading zeros ("1", "-3", "0.5").
QString shortestDecimalText(double value);
QString shortestDecimalText(qint64 value);
