// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/ini_file.h"

#include <QStringDecoder>

// A linear search returning the first exact, case-sensitive match. parseIni refuses duplicate
// keys, so there is at most one.
const IniEntry* IniSection::find(const QString& key) const {
    for (const IniEntry& entry : entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

namespace {

Failure<IniMistake> mistake(int line, const QString& key, const QString& why) {
    return failure(IniMistake{line, key, why});
}

// The value after '=': quoted as it stands, else up to a ';' comment, blanks around it dropped.
Outcome<QString, QString> valueOf(QStringView text) {
    // Worked cases: `"a;b" ; note` gives a;b, and `9600 ; rate` gives 9600. A quoted value has no
    // escapes: the next '"' closes it.
    text = text.trimmed();
    if (text.startsWith(u'"')) {
        const qsizetype close = text.indexOf(u'"', 1);
        if (close < 0)
            return failure(QStringLiteral("the quote is never closed"));
        const QStringView rest = text.mid(close + 1).trimmed();
        // After a closing quote, only blanks or a comment may follow.
        if (!rest.isEmpty() && !rest.startsWith(u';') && !rest.startsWith(u'#'))
            return failure(QStringLiteral("text after the closing quote"));
        return text.mid(1, close - 1).toString();
    }
    // Only ';' ends an unquoted value, so `x#y` stays x#y.
    const qsizetype comment = text.indexOf(u';');
    return (comment < 0 ? text : text.left(comment)).trimmed().toString();
}

} // namespace

Outcome<IniDocument, IniMistake> parseIni(const QByteArray& text) {
    IniDocument document;
    // Lines are split on '\n' and a trailing '\r' is dropped, so CRLF files read the same. Line
    // numbers start at 1.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        // The limit counts bytes, without the '\r'.
        if (raw.size() > kMaxIniLineBytes)
            return mistake(number, {}, QStringLiteral("longer than %1 bytes").arg(kMaxIniLineBytes));
        // Each line gets a fresh decoder, so an error on one line cannot carry into the next. A
        // NUL character is refused as well.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder(raw);
        if (decoder.hasError() || line.contains(QChar(0)))
            return mistake(number, {}, QStringLiteral("not UTF-8 text"));
        const QStringView trimmed = QStringView(line).trimmed();
        // Whole-line comments may start with ';' or '#'.
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close < 0)
                return mistake(number, {}, QStringLiteral("the section's ']' is missing"));
            const QStringView rest = trimmed.mid(close + 1).trimmed();
            if (!rest.isEmpty() && !rest.startsWith(u';') && !rest.startsWith(u'#'))
                return mistake(number, {}, QStringLiteral("text after the section's ']'"));
            // Blanks inside the brackets are dropped: "[ broker ]" names the section broker. Each
            // name may appear only once, and an error names the line where it first appeared.
            const QString name = trimmed.mid(1, close - 1).trimmed().toString();
            if (name.isEmpty())
                return mistake(number, {}, QStringLiteral("a section without a name"));
            for (const IniSection& section : std::as_const(document.sections))
                if (section.name == name)
                    return mistake(number, {},
                                   QStringLiteral("section [%1] given twice (first on line %2)")
                                       .arg(name)
                                       .arg(section.line));
            document.sections.append(IniSection{name, number, {}});
            continue;
        }
        // The first '=' splits the line, so a value may contain further '=' signs.
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals < 0)
            return mistake(number, {}, QStringLiteral("neither a [section] nor key = value"));
        const QString key = trimmed.left(equals).trimmed().toString();
        if (key.isEmpty())
            return mistake(number, {}, QStringLiteral("a value without a key"));
        // A key before any section is refused, not filed under a default section.
        if (document.sections.isEmpty())
            return mistake(number, key, QStringLiteral("outside any section"));
        IniSection& section = document.sections.last();
        // Duplicates are checked before the value is parsed. A repeated key with a bad quote is
        // reported as a repeated key.
        if (const IniEntry* earlier = section.find(key))
            return mistake(number, key,
                           QStringLiteral("given twice in [%1] (first on line %2)")
                               .arg(section.name)
                               .arg(earlier->line));
        const Outcome<QString, QString> value = valueOf(trimmed.mid(equals + 1));
        if (!value)
            return mistake(number, key, value.why());
        section.entries.append(IniEntry{key, *value, number});
    }
    return document;
}
