// SPDX-License-Identifier: GPL-3.0-or-later
#include "read_only.h"
#include "settings/settings_places.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// Where comm.set, the mapping file and list files go, with the program directory writable
// or not.
class TestSettingsPlaces : public QObject {
    Q_OBJECT

private slots:
    // With a writable program folder, both read and prepared write paths stay there, and
    // listFileSaveDirectory returns the program folder too.
    void writableProgramDirectoryKeepsEverything() {
        QTemporaryDir program, user;
        const SettingsPlaces places{program.path(), user.path()};
        QVERIFY(places.programDirectoryIsThePlace());
        QVERIFY(QFile(user.filePath("comm.set")).open(QIODevice::WriteOnly)); // ignored here
        for (const QString& name : {kCommSetFile, kPortMapFile}) {
            QCOMPARE(places.readPath(name), program.filePath(name));
            QCOMPARE(places.preparedWritePath(name), program.filePath(name));
        }
        QCOMPARE(listFileSaveDirectory(program.path()), program.path());
        // The probe leaves nothing behind.
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void readOnlyProgramDirectory_data() {
        QTest::addColumn<bool>("userHasFile");
        QTest::newRow("user has no comm.set yet") << false;
        QTest::newRow("user has a comm.set") << true;
    }
    // With a read-only program folder, comm.set is read from the user folder only when a file
    // exists there, and from the program folder otherwise. ports.map is read from the program
    // folder in both rows. Writes go to the user folder, which writePath only names and
    // preparedWritePath creates.
    void readOnlyProgramDirectory() {
        QFETCH(bool, userHasFile);
        QTemporaryDir program, home;
        const QString user = home.filePath(".config/kr7300d-tool"); // not there yet
        if (userHasFile) {
            QVERIFY(QDir().mkpath(user));
            QVERIFY(QFile(user + "/comm.set").open(QIODevice::WriteOnly));
        }
        ReadOnlyFolder readOnly(program.path());
        // Skips the row unless readOnly holds.
        SKIP_UNLESS_READ_ONLY(readOnly);
        const SettingsPlaces places{program.path(), user};
        QVERIFY(!places.programDirectoryIsThePlace());
        QCOMPARE(places.readPath(kCommSetFile),
                 userHasFile ? user + "/comm.set" : program.filePath("comm.set"));
        QCOMPARE(places.readPath(kPortMapFile), program.filePath("ports.map"));
        QCOMPARE(places.writePath(kCommSetFile), user + "/comm.set");
        QCOMPARE(QFileInfo(user).isDir(), userHasFile); // only named so far
        QCOMPARE(places.preparedWritePath(kCommSetFile), user + "/comm.set");
        QVERIFY(QFileInfo(user).isDir());
    }

    void listFilesOfAReadOnlyProgramDirectoryStartInDocuments_data() {
        QTest::addColumn<bool>("documentsExist");
        QTest::newRow("documents folder") << true;
        QTest::newRow("no documents folder: home") << false;
    }
    void listFilesOfAReadOnlyProgramDirectoryStartInDocuments() {
        QFETCH(bool, documentsExist);
        QTemporaryDir program, home;
        // HOME points at the temporary home and XDG_CONFIG_HOME is removed, so the result depends
        // only on whether the row made Documents.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        if (documentsExist)
            QVERIFY(QDir(home.path()).mkdir("Documents"));
        ReadOnlyFolder readOnly(program.path());
        // held and chosen are taken before the environment is restored, and the skip comes only
        // after that, so a skipped row does not leave HOME changed.
        const bool held = readOnly.held();
        const QString chosen = listFileSaveDirectory(program.path());
        qputenv("HOME", oldHome);
        if (!oldConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", oldConfig);
        SKIP_UNLESS_READ_ONLY(readOnly);
        QVERIFY(held);
        // The Documents folder when present, otherwise the home folder itself.
        QCOMPARE(chosen, documentsExist ? home.filePath("Documents") : home.path());
    }

    // Where the tool's files may go, as a rule of the folder's place, its owner and the user.
    void folderRule_data() {
        // Worked cases: /usr2/tool and /optics/tool take files, so system folders match whole path
        // parts and not name prefixes. Root is refused another user's build folder, and a user is
        // refused root's /srv/tools. Without owners (-1), D:/tools/kr7300d is allowed but
        // C:/Program Files/kr7300d is not. An empty path and / are always refused.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("owner"); // -1: the platform tells no owners
        QTest::addColumn<int>("user");
        QTest::addColumn<bool>("takesFiles");
        QTest::newRow("a user's own build") << "/home/ann/build" << 1000 << 1000 << true;
        QTest::newRow("root's own folder") << "/root/kr7300d" << 0 << 0 << true;
        QTest::newRow("root from /usr/bin") << "/usr/bin" << 0 << 0 << false;
        QTest::newRow("root from /bin") << "/bin" << 0 << 0 << false;
        QTest::newRow("a user owning a folder under /usr") << "/usr/local/kr7300d" << 1000 << 1000 << false;
        QTest::newRow("root from /opt") << "/opt/kr7300d/bin" << 0 << 0 << false;
        QTest::newRow("only a name like a system folder's") << "/usr2/tool" << 1000 << 1000 << true;
        QTest::newRow("only a name like /opt") << "/optics/tool" << 1000 << 1000 << true;
        QTest::newRow("root from a user's build") << "/home/ann/build" << 1000 << 0 << false;
        QTest::newRow("a user in another's shared folder") << "/srv/tools" << 0 << 1000 << false;
        QTest::newRow("the root folder") << "/" << 0 << 0 << false;
        QTest::newRow("no path") << "" << 1000 << 1000 << false;
        QTest::newRow("no owners told: a copy on D:") << "D:/tools/kr7300d" << -1 << -1 << true;
        QTest::newRow("no owners told: program files") << "C:/Program Files/kr7300d" << -1 << -1 << false;
    }
    void folderRule() {
        QFETCH(QString, path);
        QFETCH(int, owner);
        QFETCH(int, user);
        QFETCH(bool, takesFiles);
        const QStringList system{"/usr", "/bin", "/opt", "C:/Program Files"};
        FolderOwnership ownership;
        // With owner -1 the ownership stays default-constructed, standing for a platform that
        // tells no owners.
        if (owner >= 0)
            ownership = {uint(owner), uint(user)};
        QCOMPARE(folderMayTakeFiles(path, ownership, system), takesFiles);
    }

#ifndef Q_OS_WIN
    // Checks only that these six folders are in the list, which may hold more.
    void systemFoldersOfThisPlatform() {
        const QStringList folders = systemFolders();
        for (const char* folder : {"/usr", "/bin", "/sbin", "/lib", "/opt", "/etc"})
            QVERIFY2(folders.contains(folder), folder);
    }

    // Run from /usr/bin, by anyone (root may write there): the user's folder takes the files,
    // and no probe is made there.
    void installedProgramDirectoryIsNeverThePlace() {
        QTemporaryDir user;
        const SettingsPlaces places{"/usr/bin", user.path()};
        QVERIFY(!places.programDirectoryIsThePlace());
        QCOMPARE(places.writePath(kCommSetFile), user.filePath("comm.set"));
        // No file matching the probe pattern appears in /usr/bin, so the system folder is judged
        // by rule and never written to.
        QVERIFY(QDir("/usr/bin").entryList({".kr7300d-probe-*"}, QDir::Hidden | QDir::Files).isEmpty());
    }

    // A folder this user may write into but does not own (the system's /tmp).
    void writableFolderOfAnotherUser() {
        const QFileInfo shared(QStringLiteral("/tmp"));
        // Skipped where /tmp cannot be written or belongs to the effective user, as under root,
        // which owns it.
        if (!directoryWritable(shared.filePath()) || shared.ownerId() == ::geteuid())
            QSKIP("the temporary folder is not another user's writable folder here");
        QTemporaryDir user;
        const SettingsPlaces places{shared.filePath(), user.path()};
        QVERIFY(!places.programDirectoryIsThePlace());
        // Although /tmp may be written, ports.map goes to the user folder because another user
        // owns /tmp.
        QCOMPARE(places.writePath(kPortMapFile), user.filePath("ports.map"));
    }
#endif

    void missingProgramDirectoryIsNotWritable() {
        QTemporaryDir dir;
        // A folder that does not exist and an empty path both count as not writable.
        QVERIFY(!directoryWritable(dir.filePath("gone")));
        QVERIFY(!directoryWritable(QString()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsPlaces)
#include "tst_settings_places.moc"
