// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/comm_settings_file.h"

#include "module/plain_text.h"
#include "settings/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

QString commSettingsPath(const QString& programDirectory) {
    return QDir(programDirectory).filePath(QStringLiteral("comm.set"));
}

namespace {

// Port numbers and rates are positive; anything else counts as not saved.
template <typename Field>
bool parseField(const QString& token, Field& out) {
    bool ok = false;
    const qlonglong value = token.toLongLong(&ok, 10);
    if (!ok || value < 1 || value > std::numeric_limits<Field>::max())
        return false;
    out = Field(value);
    return true;
}

} // namespace

CommSettings readCommSettings(const QString& path) {
    CommSettings settings;
    // Only a regular file: opening a named pipe waits for a writer, a device may never end.
    if (!QFileInfo(path).isFile())
        return settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    // Two numbers fit in a few bytes; never read an arbitrarily large file whole.
    const QString head = QString::fromLatin1(file.read(4096));
    // Runs of commas and blanks separate the fields.
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        const bool separator = i == head.size() || head.at(i) == u',' || isPlainBlank(head.at(i));
        if (!separator && start < 0)
            start = i;
        if (separator && start >= 0) {
            tokens << head.mid(start, i - start);
            start = -1;
        }
    }
    if (tokens.size() >= 1 && parseField(tokens.at(0), settings.port) && tokens.size() >= 2)
        parseField(tokens.at(1), settings.rate);
    return settings;
}

Outcome<void> writeCommSettings(const QString& path, qint16 port, qint32 rate) {
    return writeWholeFile(path, QByteArray::number(port) + ',' + QByteArray::number(rate) + "\r\n");
}
