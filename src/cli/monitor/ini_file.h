// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

// An INI file as QSettings writes and reads it ("[section]", "key = value", ';' and '#'
// comments, a ';' after a value starting a comment, a value in double quotes taken as it
// stands), read by hand so that every key keeps the line it came from: a mistake in it is
// named by file, line and key.
struct IniEntry {
    QString key;
    QString value;
    int line = 0;
};

struct IniSection {
    QString name; // as written between the brackets, blanks around it dropped
    int line = 0;
    QList<IniEntry> entries;
    // The entry of `key`, or none.
    const IniEntry* find(const QString& key) const;
};

// Where in the file something is wrong and what; `key` empty where no key is concerned.
struct IniMistake {
    int line = 0;
    QString key;
    QString why;
};

struct IniDocument {
    QList<IniSection> sections;
};

// The largest file and line taken: a configuration is a page, not a log.
inline constexpr qint64 kMaxIniFileBytes = 256 * 1024;
inline constexpr int kMaxIniLineBytes = 4096;

// The document, or the first mistake: a line that is neither a section, a key nor a comment, a
// key outside any section, a section or a key given twice, an unclosed quote or bracket, a line
// past kMaxIniLineBytes, text that is no UTF-8.
Outcome<IniDocument, IniMistake> parseIni(const QByteArray& text);
