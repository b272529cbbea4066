// SPDX-License-Identifier: GPL-3.0-or-later
#include "read_only.h"
#include "settings/settings_places.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Where comm.set, the mapping file and list files go, with the program directory writable
// or not.
class TestSettingsPlaces : public QObject {
    Q_OBJECT

private slots:
    void writableProgramDirectoryKeepsEverything() {
        QTemporaryDir program, user;
        const SettingsPlaces places{program.path(), user.path()};
        QVERIFY(places.programDirectoryWritable());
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
    void readOnlyProgramDirectory() {
        QFETCH(bool, userHasFile);
        QTemporaryDir program, home;
        const QString user = home.filePath(".config/kr7300d-tool"); // not there yet
        if (userHasFile) {
            QVERIFY(QDir().mkpath(user));
            QVERIFY(QFile(user + "/comm.set").open(QIODevice::WriteOnly));
        }
        ReadOnlyFolder readOnly(program.path());
        SKIP_UNLESS_READ_ONLY(readOnly);
        const SettingsPlaces places{program.path(), user};
        QVERIFY(!places.programDirectoryWritable());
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
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        if (documentsExist)
            QVERIFY(QDir(home.path()).mkdir("Documents"));
        ReadOnlyFolder readOnly(program.path());
        const bool held = readOnly.held();
        const QString chosen = listFileSaveDirectory(program.path());
        qputenv("HOME", oldHome);
        if (!oldConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", oldConfig);
        SKIP_UNLESS_READ_ONLY(readOnly);
        QVERIFY(held);
        QCOMPARE(chosen, documentsExist ? home.filePath("Documents") : home.path());
    }

    void missingProgramDirectoryIsNotWritable() {
        QTemporaryDir dir;
        QVERIFY(!directoryWritable(dir.filePath("gone")));
        QVERIFY(!directoryWritable(QString()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsPlaces)
#include "tst_settings_places.moc"
