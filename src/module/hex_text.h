// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// Two upper-case hex digits, leading zero below 16.
QString FormatHex(quint8 byte);

// "01 0F 10 ": two digits and a blank per byte.
QString requestHexText(QByteArrayView frame);

// " 01 0F 10": a blank and two digits per byte; byte k starts at character 3k + 2 (1-based).
QString replyHexText(QByteArrayView reply);

// The identify request's echo: bytes whose hex text is all digits are shown with at least
// two digits, texts with a letter unchanged ("A" for 0x0A, "D9" for 0xD9); a blank after each.
QString identifyHexText(QByteArrayView frame);

// The serial number that an identify or serial-number write reply carries in bytes 3 to 10, as
// the reply's hex text shows it from byte 3 on: "28 6B 1D 4E 0A 00 00 C5 " (24 characters), or
// fewer where the reply ends sooner. Taken at a fixed place, so it is right for a module at any
// address; for a module at address 1 it is exactly the text found after "01 22" in the dump.
QString replySerialNumberText(QByteArrayView reply);
