// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the tool keeps its files. Run from a folder it may write to (a build, a copy on a
// USB stick), everything stays beside the executable. Installed system-wide, the program
// directory is read-only: the user's own settings folder takes the writes, and a file in the
// program directory still serves as the default until the user has one of their own.
struct SettingsPlaces {
    QString programDirectory;
    QString userDirectory; // the user's settings folder (the platform's app config location)

    // Built for a program directory, with the platform's settings folder of this user.
    static SettingsPlaces forProgram(const QString& programDirectory);

    bool programDirectoryWritable() const;
    // The file `name` to read: the program directory's where it is writable; else the user's
    // where present, else the program directory's.
    QString readPath(const QString& name) const;
    // The file `name` to write: in the program directory where it is writable, else in the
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

// The user's settings folder on this platform (~/.config/kr7300d-tool on Linux).
QString userSettingsDirectory();

// Where the save dialogs of serial-number lists start: the program directory where writable,
// else the user's documents folder (their home where there is none).
QString listFileSaveDirectory(const QString& programDirectory);
