// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

Outcome<void> writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Where the folder takes no new file, an existing file that may be written is written in place.
    file.setDirectWriteFallback(true);
    // Qt 6.4's commit() reports success and replaces the file with an empty one when the
    // buffered bytes cannot be written (a full disk): flush first and give up on failure.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    if (!written || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    return {};
}

Outcome<QByteArray> readWholeFile(const QString& path, qint64 maxBytes) {
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("no such file"));
    if (!info.isFile())
        return failure(QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failure(file.errorString());
    if (bytes.size() > maxBytes)
        return failure(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    return bytes;
}
