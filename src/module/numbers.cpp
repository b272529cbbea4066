// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/numbers.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

// A whole-valued double as qint64, saturating where it does not fit (NaN goes low), so that an
// absurd box value still ends up "not a byte" instead of overflowing.
qint64 saturatedInteger(double whole) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(whole) || whole < -kTwoTo63)
        return std::numeric_limits<qint64>::min();
    if (whole >= kTwoTo63)
        return std::numeric_limits<qint64>::max();
    return qint64(whole);
}

QLocale boxLocale() {
    // Digits only, no thousands separators: what we write into a box must read back as a number.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

std::optional<double> numberFromText(const QString& text) {
    // QLocale trims surrounding white space, accepts a sign, exponents and correctly placed group
    // separators ("1,000" in an English or Chinese locale), and rejects everything else.
    bool ok = false;
    const double value = QLocale::system().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> integerPartOf(const QString& text) {
    const std::optional<double> number = numberFromText(text);
    if (!number)
        return std::nullopt;
    return integerPartOf(*number);
}

qint64 integerPartOf(double value) {
    return saturatedInteger(std::floor(value));
}

qint64 steppedInteger(qint64 value, qint64 step) {
    constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
    constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
    if (step > 0 && value > kHighest - step)
        return kHighest;
    if (step < 0 && value < kLowest - step)
        return kLowest;
    return value + step;
}

qint64 roundHalfEven(double value) {
    // Spelled out rather than relying on the floating-point environment's rounding mode.
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return saturatedInteger(whole);
}

std::optional<quint8> byteFromInteger(qint64 value) {
    if (value < 0 || value > 255)
        return std::nullopt;
    return quint8(value);
}

std::optional<quint8> byteFromText(const QString& text) {
    const std::optional<qint64> whole = integerPartOf(text);
    if (!whole)
        return std::nullopt;
    return byteFromInteger(*whole);
}

std::optional<quint8> hexByteFromText(const QString& text) {
    // Hex digits only, either case, leading zeros allowed; any blank or sign fails.
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
        if (value > 0xFF)
            return std::nullopt;
    }
    return quint8(value);
}

QString shortestDecimalText(double value) {
    if (value == 0.0)
        value = 0.0; // no "-0"
    return boxLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}

QString shortestDecimalText(qint64 value) {
    return boxLocale().toString(value);
}
