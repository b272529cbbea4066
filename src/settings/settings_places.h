// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the tool keeps its files. Run from a folder of the user's own that they may write to
// (a build, a copy on a USB stick), everything stays beside the executable. Installed
// system-wide, or run from a folder another user owns, the user's own settings folder takes
// the writes, and a file in the program directory still serves as the default until the user
// has one of their own.
//
// The files kept here (comm.set, ports.map, lists) are made with the process's default rights
// (0644 in 0755 folders under the usual umask): they hold nothing secret. A secret (a
// password) never goes beside the program; it needs its own file made 0600 in a 0700 folder.
struct SettingsPlaces {
    QString programDirectory;
    QString userDirectory; // the user's settings folder (the platform's app config location)

    // Built for a program directory, with the platform's settings folder of this user.
    static SettingsPlaces forProgram(const QString& programDirectory);

    // Whether the program directory is where files are kept (programDirectoryTakesFiles).
    bool programDirectoryIsThePlace() const;
    // The file `name` to read: the program directory's where it is the place; else the user's
    // where present, else the program directory's.
    QString readPath(const QString& name) const;
    // The file `name` to write: in the program directory where it is the place, else in the
    // user's folder.
    QString writePath(const QString& name) const;
    // The same, making the user's folder when it is the place and is missing.
    QString preparedWritePath(const QString& name) const;
};

// The window's program name, which also names the user's settings folder.
inline const QString kToolName = QStringLiteral("kr7300d-tool");

// The settings file and the port mapping file.
inline const QString kCommSetFile = QStringLiteral("comm.set");
inline const QString kPortMapFile = QStringLiteral("ports.map");

// Whether new files can be made in `directory` (tried, not guessed from permission bits).
bool directoryWritable(const QString& directory);

// Who owns a folder and who runs the program, where the platform tells (not on Windows).
struct FolderOwnership {
    std::optional<uint> owner;
    std::optional<uint> user; // the effective user of this process
};

// The platform's system folders, where no settings are kept whoever runs the program: on
// Windows the programs' and the system's folders, elsewhere the root folder and the
// installed software's (/usr, /bin, /sbin, /lib..., /opt, /etc, /boot).
QStringList systemFolders();

// Whether a folder at `canonicalPath` may take the tool's files: never a system folder (nor
// one inside), and never a folder another user owns; else where it is writable. Run as root
// from /usr/bin, or as root from a user's build, the files would otherwise land where they
// become everyone's default, or belong to the wrong user.
bool folderMayTakeFiles(const QString& canonicalPath, const FolderOwnership& ownership,
                        const QStringList& systemFolders);

// The same for a real folder: its canonical path, owner and this process's user, then the
// write probe.
bool programDirectoryTakesFiles(const QString& directory);

// The user's settings folder on this platform (~/.config/kr7300d-tool on Linux).
QString userSettingsDirectory();

// Where the save dialogs of serial-number lists start: the program directory where it takes
// files, else the user's documents folder (their home where there is none).
QString listFileSaveDirectory(const QString& programDirectory);
