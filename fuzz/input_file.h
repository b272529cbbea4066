// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

// The fuzzer's input as a file, for readers that take a path. Kept in memory where the system
// offers a place (/dev/shm): on a disk, rewriting one file thousands of times a second costs more
// than the reading, since ext4 writes a file that was truncated and written again out to the
// disk when it is closed.
class InputFile {
public:
    explicit InputFile(const QString& name) : path_(dir_.filePath(name)) {
        if (!dir_.isValid())
            std::abort();
    }

    const QString& path() const { return path_; }

    const QString& write(const uint8_t* data, size_t size) {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
        return path_;
    }

private:
    static QString place() {
        const QString memory = QStringLiteral("/dev/shm");
        return (QDir(memory).exists() ? memory : QDir::tempPath()) + QStringLiteral("/kr7300-fuzz-XXXXXX");
    }

    QTemporaryDir dir_{place()};
    QString path_;
};
