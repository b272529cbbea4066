// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings read back: the columns written now and the older ones (no detail, sensors S<n>,
// the statuses' older spellings) give the same curves, of the ok rows only; rows that are no
// whole row are skipped; what we write reads back as it was.

#include "record/module_history.h"
#include "record/recording_file.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Writes the bytes to recording.csv in the folder and returns its path, or an empty path if the
// file could not be opened or was written short. Each call in the same folder overwrites that one
// file.
QString write(const QTemporaryDir& folder, const QByteArray& bytes) {
    const QString path = folder.filePath("recording.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// "@1 1: 25 25.5; 2: -2": each module's curves, sensors in order, "|" where a curve breaks.
QString curves(const ModuleHistories& modules) {
    QStringList parts;
    for (quint8 address : modules.addresses()) {
        const TrendHistory& history = modules.find(address)->trend();
        QStringList curves;
        for (int sensor : history.sensors()) {
            QStringList values;
            for (const TrendHistory::Sample& sample : *history.samples(sensor))
                values << (sample.isBreak() ? QStringLiteral("|") : QString::number(sample.min));
            curves << QStringLiteral("%1: %2").arg(sensor).arg(values.join(' '));
        }
        parts << QStringLiteral("@%1 %2").arg(address).arg(curves.join(QStringLiteral("; ")));
    }
    return parts.join(QStringLiteral("; "));
}

// A header of `sensors` columns T1, T2, ...
QByteArray header(int sensors) {
    // For example, header(2) gives "time,address,status,detail,T1,T2\r\n": the four fixed columns
    // and then one column per sensor.
    QByteArray line = "time,address,status,detail";
    for (int s = 1; s <= sensors; ++s)
        line += ",T" + QByteArray::number(s);
    return line + "\r\n";
}

// One ok row for address 1 with an empty detail and T1 at 25.00. It is whole under header(1);
// under a header with more sensors it is a cell short.
const QByteArray kRow = "2026-12-16T10:00:00.000,1,ok,,25.00\r\n";

// A read in a thread of its own, given up on if it is not done in time: a read that hangs
// fails the test instead of hanging it.
struct BoundedRead {
    // Held through a shared_ptr so that a detached thread still owns it after a test has given up
    // and its BoundedRead is gone.
    struct Shared {
        ModuleHistories modules;
        RecordingRead read;
        // Set by the reading thread only after read and modules are filled, so the test reads them
        // only once this is true.
        std::atomic<bool> done{false};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // Starts the read on a detached thread and polls every 5 ms until it is done or `ms` have
    // passed. It returns whether the read ended; if it did not, the thread runs on with its own
    // copy of shared.
    bool within(const QString& path, int ms) {
        std::thread([shared = shared, path] {
            shared->read = readRecording(path, shared->modules);
            shared->done = true;
        }).detach();
        QDeadlineTimer deadline(ms);
        while (!shared->done && !deadline.hasExpired())
            QThread::msleep(5);
        return shared->done;
    }
};

} // namespace

// Each *_data slot fills a table whose rows QTest runs one by one through the slot of the same
// name.
class TestRecordingFile : public QObject {
    Q_OBJECT

private slots:
    // rows counts the whole rows taken, failed statuses included; skipped counts the rows refused.
    // curves is what ::curves prints of the modules afterwards. The kr7300d case skips one row
    // because "+8:00" is no offset, and the gaps case breaks at two failed polls in a row and at a
    // silence of minutes.
    void rowsRead_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<QString>("curves");
        // Sensor 1 gets 25, then three failed polls in a row break its curve before 25.5. Sensor
        // 2's cell is empty in the first row, so its curve holds only -2.
        QTest::newRow("the columns written now")
            << QByteArray("time,address,status,detail,T1,T2\r\n"
                          "2026-12-16T10:00:00.000,1,ok,,25.00,\r\n"
                          "2026-12-16T10:00:00.100,1,other-address,7,,\r\n"
                          "2026-12-16T10:00:00.200,1,exception-02,,,\r\n"
                          "2026-12-16T10:00:00.300,1,no-reply,,,\r\n"
                          "2026-12-16T10:00:00.400,1,ok,,25.50,-2.00\r\n")
            << qint64(5) << qint64(0) << "@1 1: 25 | 25.5; 2: -2";
        // The older form has no detail column, sensors named S1, S2, and the spellings "other
        // address 07", "exception 02" and "no reply"; it must give the same counts and curves as
        // the first case.
        QTest::newRow("the older columns") << QByteArray("time,address,status,S1,S2\r\n"
                                                         "2026-12-16T10:00:00.000,1,ok,25.00,\r\n"
                                                         "2026-12-16T10:00:00.100,1,other address 07,,\r\n"
                                                         "2026-12-16T10:00:00.200,1,exception 02,,\r\n"
                                                         "2026-12-16T10:00:00.300,1,no reply,,\r\n"
                                                         "2026-12-16T10:00:00.400,1,ok,25.50,-2.00\r\n")
                                           << qint64(5) << qint64(0) << "@1 1: 25 | 25.5; 2: -2";
        // The sensor numbers come from the column names T5 and T6, not from their places; a bare
        // "\n" ends a line as well as "\r\n" does.
        QTest::newRow("sensors from their names") << QByteArray("time,address,status,detail,T5,T6\n"
                                                                "2026-12-16T10:00:00.000,1,ok,,1.00,2.00\n")
                                                  << qint64(1) << qint64(0) << "@1 5: 1; 6: 2";
        // A row whose status failed has no value; one that says otherwise is not believed.
        QTest::newRow("a failed row's values") << QByteArray("time,address,status,detail,T1\r\n"
                                                             "2026-12-16T10:00:00.000,1,crc,,99.00\r\n"
                                                             "2026-12-16T10:00:00.100,1,ok,,20.00\r\n")
                                               << qint64(2) << qint64(0) << "@1 1: 20";
        // Only the first row is taken; each of the other five is skipped. The last one has no line
        // end, so it is taken as cut.
        QTest::newRow("no whole row")
            << QByteArray("time,address,status,detail,T1,T2\r\n"
                          "2026-12-16T10:00:00.000,1,ok,,20.00,21.00\r\n"
                          "2026-12-16T10:00:00.100,1,ok,,20.00\r\n"         // a cell short
                          "2026-12-16T10:00:00.200,1,ok,,20.00,21.00,\r\n"  // a cell more
                          "2026-12-16T10:00:00.300,1,fine,,20.00,21.00\r\n" // no status
                          "16.12.2026 10:00:00,1,ok,,20.00,21.00\r\n"       // no time of ours
                          "2026-12-16T10:00:00.500,1,ok,,22.00,2")          // cut
            << qint64(1) << qint64(5) << "@1 1: 20; 2: 21";
        // Each address its own curves; modules polled in turn are no gap to either.
        QTest::newRow("two modules in turn") << QByteArray("time,address,status,detail,T1\r\n"
                                                           "2026-12-16T10:00:00.000,1,ok,,21.00\r\n"
                                                           "2026-12-16T10:00:00.500,7,ok,,71.00\r\n"
                                                           "2026-12-16T10:00:01.000,1,ok,,22.00\r\n"
                                                           "2026-12-16T10:00:01.500,7,ok,,72.00\r\n"
                                                           "2026-12-16T10:00:02.000,1,ok,,23.00\r\n"
                                                           "2026-12-16T10:00:02.500,7,no-reply,,\r\n"
                                                           "2026-12-16T10:00:03.000,1,ok,,24.00\r\n"
                                                           "2026-12-16T10:00:03.500,7,ok,,74.00\r\n")
                                             << qint64(8) << qint64(0) << "@1 1: 21 22 23 24; @7 1: 71 72 74";
        // kr7300d's rows carry their offset from UTC: the same instants as the record's.
        QTest::newRow("kr7300d's CSV") << QByteArray("time,address,status,detail,T1,T2\n"
                                                     "2026-12-16T10:00:00.000+08:00,3,ok,,25.00,\n"
                                                     "2026-12-16T02:00:01.000Z,3,ok,,25.50,-2.00\n"
                                                     "2026-12-15T21:00:02.000-05:00,3,ok,,26.00,-1.00\n"
                                                     "2026-12-16T10:00:03.000+8:00,3,ok,,27.00,-1.00\n")
                                       << qint64(3) << qint64(1) << "@3 1: 25 25.5 26; 2: -2 -1";
        // Polls a second apart: a silence past a couple of them, or two failed polls in a row,
        // break the curves; one failed poll does not.
        QTest::newRow("gaps") << QByteArray("time,address,status,detail,T1\r\n"
                                            "2026-12-16T10:00:00.000,1,ok,,1.00\r\n"
                                            "2026-12-16T10:00:01.000,1,ok,,2.00\r\n"
                                            "2026-12-16T10:00:02.000,1,ok,,3.00\r\n"
                                            "2026-12-16T10:00:03.000,1,crc,,\r\n"
                                            "2026-12-16T10:00:04.000,1,ok,,4.00\r\n"
                                            "2026-12-16T10:00:05.000,1,no-reply,,\r\n"
                                            "2026-12-16T10:00:06.000,1,short,,\r\n"
                                            "2026-12-16T10:00:07.000,1,ok,,5.00\r\n"
                                            "2026-12-16T10:00:08.000,1,ok,,6.00\r\n"
                                            "2026-12-16T10:05:00.000,1,ok,,7.00\r\n"
                                            "2026-12-16T10:05:01.000,1,ok,,8.00\r\n")
                              << qint64(11) << qint64(0) << "@1 1: 1 2 3 4 | 5 6 | 7 8";
        // An empty address, 256 (past what a quint8 holds) and "x" are each skipped, so only the
        // first row counts.
        QTest::newRow("no address") << QByteArray("time,address,status,detail,T1\r\n"
                                                  "2026-12-16T10:00:00.000,1,ok,,1.00\r\n"
                                                  "2026-12-16T10:00:01.000,,ok,,2.00\r\n"
                                                  "2026-12-16T10:00:02.000,256,ok,,2.00\r\n"
                                                  "2026-12-16T10:00:03.000,x,ok,,2.00\r\n")
                                    << qint64(1) << qint64(3) << "@1 1: 1";
    }
    // Every row is read from a fresh file into fresh modules, so one case's curves never carry
    // into the next.
    void rowsRead() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, rows);
        QFETCH(qint64, skipped);
        QFETCH(QString, curves);
        QTemporaryDir folder;
        ModuleHistories modules;
        const RecordingRead read = readRecording(write(folder, bytes), modules);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.rows, rows);
        QCOMPARE(read.skipped, skipped);
        // The :: is needed because the fetched QString named curves hides the function.
        QCOMPARE(::curves(modules), curves);
    }

    // Each case must be refused with the same not-a-recording message. The second shows that a
    // header must end in a line end to count as one.
    void noRecording_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a header without its line end") << QByteArray("time,address,status,detail,T1");
        QTest::newRow("other columns") << QByteArray("time,address,state,detail,T1\r\n");
        QTest::newRow("too few columns") << QByteArray("time,address\r\n");
    }
    void noRecording() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        ModuleHistories modules;
        QCOMPARE(readRecording(write(folder, bytes), modules).error, QString("不是温度记录文件"));
        // A refused file adds no module.
        QVERIFY(modules.empty());
        // A file that does not exist gives some error; its text is not pinned down here.
        QVERIFY(!readRecording(folder.filePath("missing.csv"), modules).error.isEmpty());
    }

    // Files that are no recording, or odd ones, are refused or read at once, whatever their
    // size or shape: nothing blocks, spins or grows without end.
    void oddFiles_data() {
        // kind picks how oddFiles makes the path; an empty error means the read is expected to
        // succeed.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("skipped");
        // Opening a pipe for reading with no writer can block, so it must be refused without being
        // read.
        QTest::newRow("a named pipe") << "fifo"
                                      << "不是普通文件" << qint64(0) << qint64(0);
        // /dev/zero never ends, so reading it like a file would never stop.
        QTest::newRow("a link to /dev/zero") << "zero"
                                             << "不是普通文件" << qint64(0) << qint64(0);
        QTest::newRow("a folder") << "folder"
                                  << "不是普通文件" << qint64(0) << qint64(0);
        // Sparse files: the size is judged before any content.
        QTest::newRow("as large as the recorder writes") << "largest"
                                                         << "不是温度记录文件" << qint64(0) << qint64(0);
        // One byte past the largest size allowed, so the size alone refuses it.
        QTest::newRow("larger") << "too large"
                                << "文件太大" << qint64(0) << qint64(0);
        // A header padded to 200 KiB is refused as no recording rather than read line by line
        // without end.
        QTest::newRow("a 200 KiB header") << "long header"
                                          << "不是温度记录文件" << qint64(0) << qint64(0);
        QTest::newRow("5,000 columns") << "columns"
                                       << "不是温度记录文件" << qint64(0) << qint64(0);
        QTest::newRow("25 sensors") << "25 sensors"
                                    << "不是温度记录文件" << qint64(0) << qint64(0);
        // 24 sensors are taken and 25 are not, so 24 is the most a header may name.
        QTest::newRow("24 sensors") << "24 sensors"
                                    << "" << qint64(1) << qint64(0);
        // The 1 MiB row is skipped and both short rows around it are read, so the read finds the
        // next line after a row that is too long.
        QTest::newRow("a 1 MiB row between two") << "long row"
                                                 << "" << qint64(2) << qint64(1);
        // The long row is cut at the end of the file and counts as skipped, not as taken.
        QTest::newRow("a 1 MiB row, cut") << "long cut row"
                                          << "" << qint64(1) << qint64(1);
    }
    void oddFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(qint64, rows);
        QFETCH(qint64, skipped);
        QTemporaryDir folder;
        QString path = folder.filePath("odd.csv");
        if (kind == "fifo") {
#ifdef Q_OS_UNIX
            // A pipe only the owner may read and write; on other systems this case is skipped.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
            QSKIP("no named pipes here");
#endif
        } else if (kind == "zero") {
            // A symbolic link named odd.csv, so the name looks like a recording while the target
            // is a device.
            if (!QFile::exists("/dev/zero") || !QFile::link("/dev/zero", path))
                QSKIP("no link to /dev/zero here");
        } else if (kind == "folder") {
            // The folder itself is read, not a file in it.
            path = folder.path();
        } else if (kind == "largest" || kind == "too large") {
            QFile file(path);
            // "largest" is exactly kLargestRecordingBytes + kLongestRecordingLine bytes, "too
            // large" one more. resize on a new file makes it sparse where the filesystem allows,
            // so nothing is written to the disk.
            const qint64 size = kLargestRecordingBytes + kLongestRecordingLine + (kind == "largest" ? 0 : 1);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                QSKIP("no sparse file of 4 GiB here");
        } else if (kind == "long header") {
            path = write(folder,
                         QByteArray("time,address,status,detail,T1") + QByteArray(200 * 1024, ' ') + "\r\n");
        } else if (kind == "columns") {
            path = write(folder, header(5000) + kRow);
        } else if (kind == "25 sensors") {
            path = write(folder, header(25) + kRow);
        } else if (kind == "24 sensors") {
            // After "ok" come 25 commas, so the row has the detail and 24 empty sensor cells: 28
            // cells under a 28-column header, and ok with no values is still a whole row.
            path = write(folder, header(24) + "2026-12-16T10:00:00.000,1,ok," + QByteArray(24, ',') + "\r\n");
        } else if (kind == "long row") {
            path = write(folder, header(1) + kRow + QByteArray(1024 * 1024, '9') + "\r\n" + kRow);
        } else if (kind == "long cut row") {
            path = write(folder, header(1) + kRow + QByteArray(1024 * 1024, '9'));
        }
        // write gives an empty path if the file could not be written.
        QVERIFY(!path.isEmpty());
        BoundedRead bounded;
        // Five seconds is the bound for every kind; a read that takes longer fails the test.
        QVERIFY2(bounded.within(path, 5000), "the read did not end");
        // Safe to read only because within returned true, so the thread has finished writing.
        const RecordingRead& read = bounded.shared->read;
        QCOMPARE(read.error, error);
        QCOMPARE(read.rows, rows);
        QCOMPARE(read.skipped, skipped);
    }

    // The bytes read are counted as the read goes; a cancel stops it with nothing taken.
    void progressAndCancel() {
        // 100,000 copies of kRow give a file of several MiB, large enough that progress is counted
        // as the read goes.
        QByteArray bytes = header(1);
        for (int i = 0; i < 100'000; ++i)
            bytes += kRow;
        QTemporaryDir folder;
        const QString path = write(folder, bytes);
        ModuleHistories modules;
        RecordingProgress progress;
        const RecordingRead read = readRecording(path, modules, &progress);
        QCOMPARE(read.rows, qint64(100'000));
        QVERIFY(!read.cancelled);
        // bytesTotal is the file's size, and bytesRead reaches that same size once the read ends.
        QCOMPARE(progress.bytesTotal.load(), qint64(bytes.size()));
        QCOMPARE(progress.bytesRead.load(), qint64(bytes.size()));

        ModuleHistories cancelledModules;
        RecordingProgress cancelled;
        // The cancel is set before the read starts, so the read stops before its first row: no
        // error, no rows, no module.
        cancelled.cancel = true;
        const RecordingRead stopped = readRecording(path, cancelledModules, &cancelled);
        QVERIFY(stopped.cancelled);
        QCOMPARE(stopped.error, QString());
        QCOMPARE(stopped.rows, qint64(0));
        QVERIFY(cancelledModules.empty());
    }

    // Every status written reads back; the values and their times are the polls'.
    void writtenRowsReadBack() {
        // 23:59:58.125, so the last poll, 2000 ms later, falls on the next day at 00:00:00.125.
        const QDateTime start(QDate(2026, 12, 16), QTime(23, 59, 58, 125));
        std::vector<Poll> polls;
        Poll poll;
        poll.address = 1;
        poll.registerCount = 3;
        poll.outcome = {ReplyStatus::Ok};
        poll.time = start;
        // 2500 reads back as 25, and 65336 as -2 (-200 in signed 16 bits, in hundredths).
        // kNoSensorWord leaves sensor 2 with no value here.
        poll.words = {2500, kNoSensorWord, 65336};
        polls.push_back(poll);
        // The failed polls carry no words, so their rows have no values.
        poll.words.clear();
        poll.outcome = {ReplyStatus::OtherAddress};
        // OtherAddress records the address that replied.
        poll.replyAddress = 9;
        polls.push_back(poll);
        // Exception with code 2; together with OtherAddress and NoReply, three failed polls in a
        // row break the curves before the last ok poll.
        poll.outcome = {ReplyStatus::Exception, 2};
        polls.push_back(poll);
        poll.outcome = {ReplyStatus::NoReply};
        polls.push_back(poll);
        poll.outcome = {ReplyStatus::Ok};
        poll.time = start.addMSecs(2000); // past midnight
        // 5 reads back as 0.05, 0 as 0, and 65534 (-2 in hundredths) as -0.02, which is the second
        // half of each curve.
        poll.words = {5, 0, 65534};
        polls.push_back(poll);

        // recordingHeader and recordingRow give lines without their end, so "\r\n" is added after
        // each.
        QByteArray bytes = recordingHeader(0, 3) + "\r\n";
        for (const Poll& p : polls)
            bytes += recordingRow(p) + "\r\n";
        QTemporaryDir folder;
        ModuleHistories modules;
        const RecordingRead read = readRecording(write(folder, bytes), modules);
        const TrendHistory& history = modules.find(1)->trend();
        QCOMPARE(read.rows, qint64(polls.size()));
        QCOMPARE(read.skipped, qint64(0));
        QCOMPARE(curves(modules), QString("@1 1: 25 | 0.05; 2: 0; 3: -2 | -0.02"));
        // Sample times are seconds since the epoch as a double; the first must equal the start,
        // and the last must be two seconds later across midnight.
        const double seconds = double(start.toMSecsSinceEpoch()) / 1000.0;
        QCOMPARE(history.samples(1)->front().time, seconds);
        QCOMPARE(history.samples(1)->back().time, seconds + 2);
    }
};

// Makes the test's main, which runs every private slot of TestRecordingFile.
QTEST_MAIN(TestRecordingFile)
#include "tst_recording_file.moc"
