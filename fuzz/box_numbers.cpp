// SPDX-License-Identifier: GPL-3.0-or-later
// The number rules for box texts: whatever the text, a result is either no number or a value
// that keeps the rules' promises (a byte is 0..255, an integer part is not above the number).

#include "module/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks how the rest is read, so that both Latin-1 and UTF-8 texts occur.
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    const QString text =
        (data[0] & 1) ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);

    const std::optional<double> number = numberFromText(text);
    if (number)
        require(std::isfinite(*number));
    const std::optional<qint64> integer = integerPartOf(text);
    require(integer.has_value() == number.has_value());

    if (const std::optional<quint8> byte = byteFromText(text)) {
        require(number.has_value());
        require(*number >= 0.0 && *number < 256.0);
        require(*integer == *byte);
    }
    if (const std::optional<quint8> hex = hexByteFromText(text))
        require(!text.trimmed().isEmpty());

    if (number) {
        const qint64 whole = integerPartOf(*number);
        // Out of range doubles saturate; within range the integer part is the floor.
        if (std::fabs(*number) < 9.0e15)
            require(double(whole) == std::floor(*number));
        roundHalfEven(*number);
        const QString shown = shortestDecimalText(*number);
        // What we write into a box reads back as the same number.
        const std::optional<double> back = numberFromText(shown);
        require(back.has_value() && *back == *number);
    }
    shortestDecimalText(qint64(size) * 7919 - 500000);
    return 0;
}
