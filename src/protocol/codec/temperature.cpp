#include "protocol/codec/temperature.h"

#include <cstdlib>

namespace {
// Words above this are negative temperatures (v - 65536), not 32767 as a plain int16 would have it.
constexpr quint16 kHighestPositiveWord = 20000;
} // namespace

int temperatureHundredths(quint16 word) {
    return word <= kHighestPositiveWord ? int(word) : int(word) - 65536;
}

QString temperatureText(quint16 word) {
    if (word == kNoReadingWord)
        return QStringLiteral("0");
    // Built from whole hundredths so no binary fraction can round 0.05 or -455.35 the wrong way.
    // The decimal point is always "." whatever the system locale: the module's users read it that
    // way (Chinese locales use "." too), and the display must not change with the PC's settings.
    const int hundredths = temperatureHundredths(word);
    const int magnitude = std::abs(hundredths);
    return QStringLiteral("%1%2.%3")
        .arg(hundredths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}
