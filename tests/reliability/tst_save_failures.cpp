// SPDX-License-Identifier: GPL-3.0-or-later
// "保存设置" where comm.set cannot be written, and the serial-number list saved where it cannot
// be written: the engineer is told, and the file that was there stays as it was, with no
// leftover beside it. Where only the folder is read-only, an existing file that may be written
// is saved in place. A full and a read-only filesystem are small tmpfs
// mounts (they need the right to mount, so root); a read-only directory and a read-only file
// only hold for a user without root's rights (CTest runs this test a second time as "nobody").

#include "fake_serial_link.h"
#include "form/form.h"
#include "main_window.h"
#include "recording_dialogs.h"
#include "sensors/sensor_operations_window.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

// The comm.set every test starts from holds port 2 at 9600 baud, so after start-up the first combo
// must show COM2. Every row compares comm.set with this value at the end to show that a failed
// save left it as it was.
const QByteArray kOld("2,9600\r\n");

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// True only if the open, the write of every byte and the flush all succeed. A short write on a
// nearly full filesystem therefore counts as a failure, and the setup QVERIFY catches it.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// Fills the filesystem of `directory` to the last byte.
void fill(const QString& directory) {
    // Writes 4096-byte blocks until one falls short, then single bytes, so the last partial block
    // is used up too. The file is unbuffered, so each short write shows at once and not only at a
    // later flush. If the filler cannot be opened, the folder is left as it is.
    QFile filler(QDir(directory).filePath("filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
}

// Decided by the effective user id: the mount rows need it to be 0, and the permission rows need
// it not to be. Off Linux this is always false.
bool isRoot() {
#ifdef Q_OS_LINUX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

class TestSaveFailures : public QObject {
    Q_OBJECT

private slots:
    void saveFailsAndKeepsTheOldFile_data();
    void saveFailsAndKeepsTheOldFile();
    void readOnlyFolderSavesAnExistingFileInPlace_data();
    void readOnlyFolderSavesAnExistingFileInPlace();
};

// Each of comm.set and the list file gets the same four places. One more row has no list file yet
// and only a read-only folder; comm.set has no such row because it is written before every row.
void TestSaveFailures::saveFailsAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("list");
    for (const bool list : {false, true}) {
        const char* file = list ? "list file" : "comm.set";
        QTest::addRow("%s: full filesystem", file) << "full" << list;
        QTest::addRow("%s: read-only filesystem", file) << "read-only mount" << list;
        QTest::addRow("%s: read-only directory and file", file) << "read-only directory and file" << list;
        QTest::addRow("%s: read-only file", file) << "read-only file" << list;
    }
    QTest::addRow("new list file: read-only directory") << "read-only directory, new file" << true;
}

void TestSaveFailures::saveFailsAndKeepsTheOldFile() {
    QFETCH(QString, place);
    QFETCH(bool, list);
    // Mount rows run only as root, and permission rows only without root, because root writes
    // through permission bits; so each row takes effect in just one of the two runs.
    const bool needsMount = place == "full" || place == "read-only mount";
#ifndef Q_OS_LINUX
    QSKIP("mounts and user rights are set up for Linux only");
#else
    if (needsMount && !isRoot())
        QSKIP("mounting a small filesystem needs root; the run as root covers this row");
    if (!needsMount && isRoot())
        QSKIP("root writes through read-only permissions; the run as an ordinary user covers this row");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QString directory = base.path();
    bool mounted = false;
    // Runs on every exit, failed checks included. It gives the owner write rights back so
    // QTemporaryDir can remove the tree, and detaches the tmpfs so the mount point is freed even
    // while something still holds it.
    auto cleanUp = qScopeGuard([&] {
        QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (mounted)
            ::umount2(QFile::encodeName(directory).constData(), MNT_DETACH);
    });
    if (needsMount) {
        // The tmpfs goes on a subfolder, so after unmounting a plain folder is left for
        // QTemporaryDir to delete. The size of 64k with 64 inodes keeps fill() short.
        directory = base.filePath("mnt");
        QVERIFY(QDir().mkpath(directory));
        QVERIFY2(::mount("tmpfs", QFile::encodeName(directory).constData(), "tmpfs", 0,
                         "size=64k,nr_inodes=64") == 0,
                 "cannot mount a tmpfs");
        mounted = true;
    }
    const QString commSet = QDir(directory).filePath("comm.set");
    // comm.set is written before the place is made unwritable, so start-up has a setting to read
    // and the final compare can show it survived.
    QVERIFY(writeFile(commSet, kOld));
    const QString listFile = QDir(directory).filePath("sensors.txt");
    const QByteArray oldList("1\r\n\"28 01 6B 1D 4E 0A 00 5C\"\r\n");
    const bool newFile = place == "read-only directory, new file";
    if (list && !newFile)
        QVERIFY(writeFile(listFile, oldList));
    const QString target = list ? listFile : commSet;

    // The place is spoiled only after both files exist, so they hold their old contents and any
    // save that needs another byte or inode fails.
    if (place == "full") {
        fill(directory);
    } else if (place == "read-only mount") {
        // The remount comes after the writes, so the existing files stay readable while nothing in
        // the mount can change.
        QCOMPARE(::mount(nullptr, QFile::encodeName(directory).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                         nullptr),
                 0);
    } else if (place == "read-only directory and file") {
        // The file and the folder both lose write rights, so neither a write in place nor a new
        // file beside it can succeed.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
    } else if (newFile) {
        // Only the folder is read-only, and sensors.txt was never written, so the save has no
        // existing file to write in place.
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        // Only the file is read-only; the folder stays writable, so the unchanged entry list at
        // the end is what rules out a file made next to it.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // Hidden files are included, so a temporary or backup file left by a failed save would change
    // this list.
    const QStringList before = QDir(directory).entryList(QDir::Files | QDir::Hidden);

    FakeSerialLink link;
    RecordingDialogs dialogs;
    // The user's settings folder is the same place, so no other folder takes the save.
    MainWindow window(directory, link, dialogs, directory);
    Form& form = window.form();
    QCOMPARE(form.Combo1->currentText(), QStringLiteral("COM2")); // the old file was read
    form.show();
    if (list) {
        SensorOperationsWindow& operations = window.openSensorOperations();
        QVERIFY(QTest::qWaitForWindowExposed(&operations));
        // The next file question is answered with the list file's path, so the save through
        // cmdSaveSn aims at the file under test.
        form.txtSensorid2->setText("2");
        dialogs.fileAnswers = QStringList{listFile};
        QTest::mouseClick(form.cmdSaveSn, Qt::LeftButton);
    } else {
        // Index 3 differs from the stored port 2, so cmdCom has a change to write; the
        // read-only-folder test shows index 3 is saved as port 4.
        form.Combo1->setCurrentIndex(3);
        form.Combo2->setCurrentIndex(1);
        QTest::mouseClick(form.cmdCom, Qt::LeftButton);
    }

    // Exactly one message: the failure is reported once, with no success notice beside it.
    QCOMPARE(dialogs.messages.size(), 1);
    const QString failed = list ? QStringLiteral("序列号保存失败") : QStringLiteral("串口设置保存失败");
    // startsWith allows text after the fixed failure prefix, and the full text is printed if the
    // check fails.
    QVERIFY2(dialogs.messages[0].text.startsWith(failed), qPrintable(dialogs.messages[0].text));
    QCOMPARE(dialogs.messages[0].title, QStringLiteral("系统提示"));
    QCOMPARE(contentOf(commSet), kOld);
    if (list)
        QCOMPARE(contentOf(listFile), newFile ? QByteArray("<none>") : oldList);
    QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden), before);
    QVERIFY(link.portOpen()); // only the saving failed
#endif
}

void TestSaveFailures::readOnlyFolderSavesAnExistingFileInPlace_data() {
    QTest::addColumn<bool>("list");
    QTest::newRow("comm.set") << false;
    QTest::newRow("list file") << true;
}

// The folder is read-only but both files may be written, so a save has to write the existing file
// in place, because the folder refuses any new file.
void TestSaveFailures::readOnlyFolderSavesAnExistingFileInPlace() {
    QFETCH(bool, list);
#ifndef Q_OS_LINUX
    QSKIP("user rights are set up for Linux only");
#else
    if (isRoot())
        QSKIP("root writes through read-only permissions; the run as an ordinary user covers this");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString directory = base.path();
    auto cleanUp = qScopeGuard(
        [&] { QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    const QString commSet = QDir(directory).filePath("comm.set");
    QVERIFY(writeFile(commSet, kOld));
    const QString listFile = QDir(directory).filePath("sensors.txt");
    // Same list contents as the failure test's old list, so the compare below shows the file was
    // rewritten.
    QVERIFY(writeFile(listFile, "1\r\n\"28 01 6B 1D 4E 0A 00 5C\"\r\n"));
    QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
    const QStringList before = QDir(directory).entryList(QDir::Files | QDir::Hidden);

    FakeSerialLink link;
    RecordingDialogs dialogs;
    MainWindow window(directory, link, dialogs, directory);
    Form& form = window.form();
    QCOMPARE(form.Combo1->currentText(), QStringLiteral("COM2"));
    form.show();
    if (list) {
        SensorOperationsWindow& operations = window.openSensorOperations();
        QVERIFY(QTest::qWaitForWindowExposed(&operations));
        form.txtSensorid2->setText("2");
        dialogs.fileAnswers = QStringList{listFile};
        QTest::mouseClick(form.cmdSaveSn, Qt::LeftButton);
        // After the save the file holds the count 1 and an empty quoted entry, replacing the old
        // serial number.
        QCOMPARE(contentOf(listFile), QByteArray("1\r\n\"\"\r\n"));
        QCOMPARE(dialogs.texts(), QStringList()); // a list saved says nothing
    } else {
        form.Combo1->setCurrentIndex(3);
        form.Combo2->setCurrentIndex(1);
        QTest::mouseClick(form.cmdCom, Qt::LeftButton);
        // Index 3 is stored as port 4, followed by the second combo's text as the rate, ending in
        // CRLF like kOld.
        QCOMPARE(contentOf(commSet), "4," + form.Combo2->currentText().toLatin1() + "\r\n");
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("串口设置保存成功")});
    }
    // The entry list matches the snapshot, so the save made no file beside the existing ones.
    QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden), before);
#endif
}

QTEST_MAIN(TestSaveFailures)
#include "tst_save_failures.moc"
