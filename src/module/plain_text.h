// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>

// Blanks in the settings texts: ASCII space, tab, line feed, vertical tab, form feed and
// carriage return, and no other character (what "\s" matches in a regular expression without
// Unicode properties). Parsing these few short texts by hand keeps the regular expression
// engine, and the memory its compiler takes, out of the process.
inline bool isPlainBlank(QChar c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

inline bool isPlainDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
