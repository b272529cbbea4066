// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Reply bytes as reply handlers read them. A reply is passed on exactly as it arrived, so it may be
// shorter, longer or other than the request expects: a position outside it is simply no byte.

// Byte `index` of the reply, counting from 0.
inline std::optional<quint8> replyByte(const QByteArray& reply, qsizetype index) {
    if (index < 0 || index >= reply.size())
        return std::nullopt;
    return quint8(reply.at(index));
}

// The 16-bit word at `index`, high byte first (bytes index and index + 1).
inline std::optional<quint16> replyWord(const QByteArray& reply, qsizetype index) {
    const std::optional<quint8> high = replyByte(reply, index);
    if (!high || index >= reply.size() - 1)
        return std::nullopt;
    return quint16((*high << 8) | quint8(reply.at(index + 1)));
}

// `count` bytes from `index` on; nothing when the reply ends sooner.
inline std::optional<QByteArray> replyBytes(const QByteArray& reply, qsizetype index, qsizetype count) {
    if (index < 0 || count < 0 || index > reply.size() || count > reply.size() - index)
        return std::nullopt;
    return reply.mid(index, count);
}
