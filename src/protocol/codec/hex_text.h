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
