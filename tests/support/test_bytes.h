// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/hex_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// "01 03 00 00" -> the bytes 01 03 00 00
inline QByteArray hexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Bytes as "01 03 00 00 00 03 05 CB": the window's request hex text without its last blank.
inline QString hexText(QByteArrayView bytes) {
    return requestHexText(bytes).trimmed();
}

// Frames as "01 03 00 00 00 03 05 CB", one text each.
inline QStringList hexTexts(const QList<QByteArray>& frames) {
    QStringList texts;
    for (const QByteArray& frame : frames)
        texts << hexText(frame);
    return texts;
}
