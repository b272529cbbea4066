// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/temperature.h"

#include <cstdlib>
#include <iterator>

int temperatureHundredths(quint16 word) {
    // Words above 20000 are negative, not above 32767 as a plain int16 would have it.
    return word <= kHighestHundredths ? int(word) : int(word) - 65536;
}

std::optional<int> temperatureFromWord(quint16 word) {
    if (word == kNoReadingWord)
        return std::nullopt;
    return temperatureHundredths(word);
}

std::optional<quint16> temperatureWord(std::optional<int> hundredths) {
    if (!hundredths)
        return kNoReadingWord;
    const int value = *hundredths;
    if (value < kLowestHundredths || value > kHighestHundredths || value == kUnsayableHundredths)
        return std::nullopt;
    return quint16(value < 0 ? 65536 + value : value);
}

QString temperatureText(quint16 word) {
    if (word == kNoReadingWord)
        return QStringLiteral("0");
    // Built from whole hundredths so no binary fraction can round 0.05 or -455.35 the wrong way.
    // The decimal point is always "." whatever the system locale: the module's users read it that
    // way (Chinese locales use "." too), and the display must not change with the PC's settings.
    // Written digit by digit: it runs for every box of every reply.
    const int hundredths = temperatureHundredths(word);
    int magnitude = std::abs(hundredths);
    char text[8]; // "-455.35" at most, filled from the end
    char* first = std::end(text);
    for (int digit = 0; digit < 3 || magnitude > 0; ++digit) {
        if (digit == 2)
            *--first = '.';
        *--first = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (hundredths < 0)
        *--first = '-';
    return QString::fromLatin1(first, std::end(text) - first);
}
