// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_places.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool directoryWritable(const QString& directory) {
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return false;
    // Permission bits do not tell the whole story (read-only mounts, ACLs, Windows folders):
    // make a file the way the save does and take it away again.
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".kr7300d-probe-XXXXXX")));
    return probe.open();
}

QStringList systemFolders() {
#ifdef Q_OS_WIN
    QStringList folders;
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (!folder.isEmpty())
            folders << QDir::fromNativeSeparators(folder);
    }
    return folders;
#else
    return {QStringLiteral("/usr"),    QStringLiteral("/bin"),   QStringLiteral("/sbin"),
            QStringLiteral("/lib"),    QStringLiteral("/lib32"), QStringLiteral("/lib64"),
            QStringLiteral("/libx32"), QStringLiteral("/opt"),   QStringLiteral("/etc"),
            QStringLiteral("/boot")};
#endif
}

bool folderMayTakeFiles(const QString& canonicalPath, const FolderOwnership& ownership,
                        const QStringList& systemFolders) {
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif
    const QString path = QDir::cleanPath(canonicalPath);
    // The root of the file system (or of a Windows drive) holds no program's files.
    if (path.isEmpty() || QDir(path).isRoot())
        return false;
    for (const QString& system : systemFolders) {
        const QString folder = QDir::cleanPath(system);
        if (path.compare(folder, kPathCase) == 0 ||
            path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/', kPathCase))
            return false;
    }
    return !(ownership.owner && ownership.user && *ownership.owner != *ownership.user);
}

bool programDirectoryTakesFiles(const QString& directory) {
    const QFileInfo info(directory);
    if (directory.isEmpty() || !info.isDir())
        return false;
    FolderOwnership ownership;
#ifdef Q_OS_UNIX
    ownership.owner = info.ownerId();
    ownership.user = uint(geteuid());
#endif
    // The rule before the probe: no probe file is made in a folder that is not the place.
    return folderMayTakeFiles(info.canonicalFilePath(), ownership, systemFolders()) &&
           directoryWritable(directory);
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

bool SettingsPlaces::programDirectoryIsThePlace() const {
    return programDirectoryTakesFiles(programDirectory);
}

QString SettingsPlaces::readPath(const QString& name) const {
    const QString inProgram = QDir(programDirectory).filePath(name);
    if (programDirectoryIsThePlace() || userDirectory.isEmpty())
        return inProgram;
    const QString own = QDir(userDirectory).filePath(name);
    return QFileInfo::exists(own) ? own : inProgram;
}

QString SettingsPlaces::writePath(const QString& name) const {
    if (programDirectoryIsThePlace() || userDirectory.isEmpty())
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
    if (programDirectoryTakesFiles(programDirectory))
        return programDirectory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
