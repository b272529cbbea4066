// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/hex_text.h"

#include "module/protocol.h"

#include <algorithm>

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
} // namespace

QString FormatHex(quint8 byte) {
    const char text[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    return QString::fromLatin1(text, 2);
}

QString requestHexText(QByteArrayView frame) {
    QString text;
    text.reserve(frame.size() * 3);
    for (const char c : frame)
        text += FormatHex(quint8(c)) + QLatin1Char(' ');
    return text;
}

QString replyHexText(QByteArrayView reply) {
    // Written in place: it runs for every reply, where building a string per byte showed.
    QString text(reply.size() * 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : reply) {
        *out++ = u' ';
        *out++ = QLatin1Char(kHexDigits[quint8(c) >> 4]);
        *out++ = QLatin1Char(kHexDigits[quint8(c) & 0x0F]);
    }
    return text;
}

QString identifyHexText(QByteArrayView frame) {
    QString text;
    for (const char c : frame) {
        const QString hex = QString::number(quint8(c), 16).toUpper();
        // Only all-digit texts get the leading zero. A digit followed by D or E ("1D", "2E") stays
        // as it is rather than being taken for a number in exponent form.
        const bool hasLetter = std::any_of(hex.cbegin(), hex.cend(), [](QChar d) { return d.isLetter(); });
        text += (hasLetter ? hex : hex.rightJustified(2, QLatin1Char('0'))) + QLatin1Char(' ');
    }
    return text;
}

QString replySerialNumberText(QByteArrayView reply) {
    constexpr qsizetype kLength = 24;
    // Byte k's digits start at character 3k + 2 (1-based) of the reply's hex text.
    return replyHexText(reply).mid(3 * kReplyDataOffset + 1, kLength);
}
