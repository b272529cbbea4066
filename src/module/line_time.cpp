// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/line_time.h"

#include <cmath>

namespace {
constexpr double kBitsPerCharacter = 11.0;
} // namespace

std::chrono::microseconds characterTimeAt(qint32 baudRate) {
    // Rounded up to whole microseconds: at 9600 baud, 11e6 / 9600 = 1145.83, so 1146.
    return std::chrono::microseconds(qint64(std::ceil(kBitsPerCharacter * 1e6 / double(baudRate))));
}

std::chrono::milliseconds replyTimeout(qsizetype requestBytes, qsizetype replyBytes, qint32 baudRate) {
    // An 8-byte request and a 7-byte reply at 9600 make 18.5 characters: 18.5 × 1146 = 21201
    // microseconds, rounded up to 22 ms, plus 50 gives 72 ms.
    const double characters = double(requestBytes) + 3.5 + double(replyBytes);
    const auto onLine =
        std::chrono::microseconds(qint64(std::ceil(characters * double(characterTimeAt(baudRate).count()))));
    return std::chrono::ceil<std::chrono::milliseconds>(onLine) + kTimeoutMargin;
}
