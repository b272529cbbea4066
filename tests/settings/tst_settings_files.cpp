// SPDX-License-Identifier: GPL-3.0-or-later
// comm.set and ports.map that are no regular file: start-up reads them, so a named pipe (whose
// open waits for a writer) or a device must be passed over at once, as a missing file is.

#include "link/port_names.h"
#include "settings/comm_settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Each row makes the named file as one kind of filesystem entry and checks that only a regular
// file, or a link to one, is read.
class TestSettingsFiles : public QObject {
    Q_OBJECT

private slots:
    // Clears the variable before each row, so no value set outside the test can decide
    // resolvePort(4).
    void init() { qunsetenv("KR7300_COM4"); }
    // Drops the mapping-file ports after each row, so one row's usePortMapFile does not carry into
    // the next.
    void cleanup() { setMappingFilePorts({}, {}); }

    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        for (const char* name : {"comm.set", "ports.map"}) {
            const QString file = QString::fromLatin1(name);
            QTest::addRow("%s: a regular file", name) << file << "file" << true;
            QTest::addRow("%s: a link to a regular file", name) << file << "link to file" << true;
#ifndef Q_OS_WIN
            // Opening a FIFO with no writer would block, so this row expects the read to return at
            // once, as it would for a missing file.
            QTest::addRow("%s: a named pipe nobody writes to", name) << file << "pipe" << false;
            // /dev/zero never reaches end of file, so a reader that did not check the kind of
            // entry would never finish.
            QTest::addRow("%s: a link to a device that never ends", name)
                << file << "link to /dev/zero" << false;
#endif
            QTest::addRow("%s: a folder", name) << file << "folder" << false;
        }
    }
    void onlyRegularFilesAreRead() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QString contents = dir.filePath("contents");
        // The contents go to a side file first and are then moved or linked into place, so the
        // link rows point at a real regular file.
        QFile file(contents);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name == "comm.set" ? "4,19200\r\n" : "COM4=/dev/ttyUSB0\n");
        file.close();
        if (kind == "file")
            QVERIFY(QFile::rename(contents, path));
        else if (kind == "link to file")
            QVERIFY(QFile::link(contents, path));
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
#ifndef Q_OS_WIN
        else if (kind == "pipe")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == "link to /dev/zero")
            QVERIFY(QFile::link("/dev/zero", path));
#endif

        if (name == "comm.set") {
            const CommSettings settings = readCommSettings(path);
            // An entry that is not read leaves port 0 and rate 0.
            QCOMPARE(settings.port, qint16(read ? 4 : 0));
            QCOMPARE(settings.rate, qint32(read ? 19200 : 0));
        } else {
            QCOMPARE(readPortMapFile(path).value(4), read ? QStringLiteral("/dev/ttyUSB0") : QString());
            usePortMapFile(path);
            // A map that is not read is not put in effect: no file is named, and port 4 falls back
            // to the default source.
            QCOMPARE(mappingFileInEffect(), read ? path : QString());
            QCOMPARE(resolvePort(4).source, read ? PortSource::MappingFile : PortSource::Default);
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settings_files.moc"
