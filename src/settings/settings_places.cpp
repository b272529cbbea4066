// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_places.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

bool directoryWritable(const QString& directory) {
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return false;
    // Permission bits do not tell the whole story (read-only mounts, ACLs, Windows folders):
    // make a file the way the save does and take it away again.
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".kr7300d-probe-XXXXXX")));
    return probe.open();
}

QString userSettingsDirectory() {
    // The window's folder, named here rather than taken from the running program's name, so
    // that the command line finds the same files.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(kToolName);
}

SettingsPlaces SettingsPlaces::forProgram(const QString& programDirectory) {
    return {programDirectory, userSettingsDirectory()};
}

bool SettingsPlaces::programDirectoryWritable() const {
    return directoryWritable(programDirectory);
}

QString SettingsPlaces::readPath(const QString& name) const {
    const QString inProgram = QDir(programDirectory).filePath(name);
    if (programDirectoryWritable() || userDirectory.isEmpty())
        return inProgram;
    const QString own = QDir(userDirectory).filePath(name);
    return QFileInfo::exists(own) ? own : inProgram;
}

QString SettingsPlaces::writePath(const QString& name) const {
    if (programDirectoryWritable() || userDirectory.isEmpty())
        return QDir(programDirectory).filePath(name);
    return QDir(userDirectory).filePath(name);
}

QString SettingsPlaces::preparedWritePath(const QString& name) const {
    const QString path = writePath(name);
    if (path != QDir(programDirectory).filePath(name))
        QDir().mkpath(userDirectory);
    return path;
}

QString listFileSaveDirectory(const QString& programDirectory) {
    if (directoryWritable(programDirectory))
        return programDirectory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
