// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/whole_file.h"

#include <QSaveFile>

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // Where the folder takes no new file, an existing file that may be written is written in place.
    file.setDirectWriteFallback(true);
    // Qt 6.4's commit() reports success and replaces the file with an empty one when the
    // buffered bytes cannot be written (a full disk): flush first and give up on failure.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    if (!written || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
