// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// "01 03 00 00" -> the bytes 01 03 00 00
inline QByteArray hexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Frames as "01 03 00 00 00 03 05 CB", one text each.
inline QStringList hexTexts(const QList<QByteArray>& frames) {
    QStringList texts;
    for (const QByteArray& frame : frames)
        texts << QString::fromLatin1(frame.toHex(' ').toUpper());
    return texts;
}
