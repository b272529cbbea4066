#pragma once

#include <QString>
#include <QtGlobal>

// A register word in hundredths of a degree: 0xFFFF is no reading, above 20000 is negative.
inline constexpr quint16 kNoReadingWord = 0xFFFF;

// Signed hundredths of a degree for a word other than kNoReadingWord.
int temperatureHundredths(quint16 word);

// Box text: "0" for no reading, otherwise "#0.00" (25.00, 0.05, -2.00, -455.35).
QString temperatureText(quint16 word);
