// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

// A folder this process cannot write into for as long as it lives; the rights come back with
// it. Root writes anyway: `held()` says whether the folder really is read-only.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : path_(std::move(path)), before_(QFile::permissions(path_)) {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::ExeOther);
    }
    ~ReadOnlyFolder() { QFile::setPermissions(path_, before_); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool held() const {
        QFile probe(path_ + "/probe");
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    QString path_;
    QFile::Permissions before_;
};

#define SKIP_UNLESS_READ_ONLY(folder)                                                                        \
    if (!(folder).held())                                                                                    \
    QSKIP("this user writes into read-only folders (root); CTest runs it as nobody")
