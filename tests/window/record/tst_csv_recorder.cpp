// SPDX-License-Identifier: GPL-3.0-or-later
// Polls become CSV rows: the verdict of each reply, the values of good ones only, a row for a
// request left without reply, new files by day, size and registers, and failures reported.

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "fake_serial_link.h"
#include "module/crc16.h"
#include "record/csv_recorder.h"
#include "record/poll_watcher.h"
#include "record_rig.h"
#include "test_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

// A watcher on an exchange of its own, its polls recorded.
struct Rig {
    QTemporaryDir folder;
    ExchangeTap tap;
    FakeSerialLink link; // its waiting bytes: what the window left unread on the line
    ExchangeTracker exchange{tap, link};
    ManualClock clock;
    PollWatcher watcher{exchange, [this] { return clock(); }};
    CsvRecorder recorder;
    Rig() {
        link.setPortOpen(true);
        recorder.setFolder(folder.path());
        QObject::connect(&watcher, &PollWatcher::polled, &recorder, &CsvRecorder::record);
        recorder.start();
    }
    // A register read of `count` registers from `start` at `address`, and what came back: read
    // by the window, or left waiting (shorter than the window waits for).
    void poll(const QByteArray& reply, quint8 address = 1, quint8 start = 0, quint8 count = 3,
              bool read = true) {
        emit tap.inputDiscarding();
        link.waiting.clear();
        emit tap.requestWritten(registerReadFrame(address, 3, start, count));
        clock.now = clock.now.addMSecs(40);
        if (!reply.isNull() && read)
            emit tap.replyRead(reply);
        else if (!reply.isNull())
            link.waiting = reply;
        clock.now = clock.now.addMSecs(60);
    }
};

} // namespace

class TestCsvRecorder : public QObject {
    Q_OBJECT

private slots:
    void rowOfEachReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("read"); // by the window; else left waiting on the line
        QTest::addColumn<QString>("row");
        const QByteArray good = registerReply(1, 3, {2500, 0xFFFF, 65336});
        QByteArray crc = good;
        crc[4] = char(crc[4] ^ 0x01);
        QTest::newRow("good, no sensor, negative") << good << true << "1,ok,,25.00,,-2.00";
        QTest::newRow("CRC wrong") << crc << true << "1,crc,,,,";
        QTest::newRow("another address")
            << registerReply(2, 3, {2500, 2500, 2500}) << true << "1,other-address,2,,,";
        QTest::newRow("another function")
            << registerReply(1, 4, {2500, 2500, 2500}) << true << "1,other-function,,,,";
        QTest::newRow("exception") << withModbusCrc(hexBytes("01 83 02")) << true << "1,exception-02,,,,";
        QTest::newRow("cut short") << good.left(8) << true << "1,short,,,,";
        // Shorter than the window waits for: it never reads them, and they are looked at
        // where they wait when the next request is about to discard them.
        QTest::newRow("exception left unread")
            << withModbusCrc(hexBytes("01 83 02")) << false << "1,exception-02,,,,";
        QTest::newRow("cut short left unread") << good.left(8) << false << "1,short,,,,";
        QTest::newRow("no reply") << QByteArray() << true << "1,no-reply,,,,";
        QTest::newRow("hundredths, zero, the lowest")
            << registerReply(1, 3, {5, 0, 65535 - 1}) << true << "1,ok,,0.05,0.00,-0.02";
    }
    void rowOfEachReply() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, read);
        QFETCH(QString, row);
        Rig rig;
        rig.poll(reply, 1, 0, 3, read);
        rig.poll(registerReply(1, 3, {100, 200, 300})); // the next request closes a missing reply
        const QStringList lines = fileLines(rig.recorder.currentFile());
        QCOMPARE(lines.value(0), QString("time,address,status,detail,T1,T2,T3"));
        QCOMPARE(lines.value(1).section(',', 1), row);
        QCOMPARE(lines.value(2).section(',', 1), QString("1,ok,,1.00,2.00,3.00"));
        QCOMPARE(lines.value(3), QString()); // every row ends with its line end
        QCOMPARE(lines.size(), 4);
        // Local time with milliseconds: the judgement's. At the window's read of a reply; for
        // none, one left unread or one cut short (more may come), at the reply's deadline or at
        // the next request when that comes first, as here.
        const bool cutShort = row == "1,short,,,,";
        QCOMPARE(lines.value(1).section(',', 0, 0), reply.isNull() || !read || cutShort
                                                        ? QString("2026-12-16T23:59:58.225")
                                                        : QString("2026-12-16T23:59:58.165"));
    }

    // Register r is sensor T<r+1>; the columns are the registers read.
    void columnsNameTheSensorsRead() {
        Rig rig;
        rig.poll(registerReply(1, 3, {2500, 2600}), 1, 4, 2);
        QCOMPARE(fileLines(rig.recorder.currentFile()).value(0), QString("time,address,status,detail,T5,T6"));
    }

    // What we write, Python's csv module reads back cell for cell.
    void readByPythonCsv() {
#ifndef PYTHON3
        QSKIP("no python3 found at configure time");
#else
        Rig rig;
        rig.poll(registerReply(1, 3, {2500, 0xFFFF, 65336}));
        rig.poll(QByteArray());
        rig.poll(withModbusCrc(hexBytes("01 83 02")));
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        rig.poll(registerReply(7, 3, {1, 2, 3}));
        rig.poll(QByteArray());
        QProcess python;
        python.start(QStringLiteral(PYTHON3), {"-c",
                                               "import csv, json, sys\n"
                                               "with open(sys.argv[1], newline='') as f:\n"
                                               "    print(json.dumps(list(csv.DictReader(f))))\n",
                                               rig.recorder.currentFile()});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 5);
        const QJsonObject first = rows[0].toObject();
        QCOMPARE(first.value("time").toString(), QString("2026-12-16T23:59:58.165"));
        QCOMPARE(first.value("address").toString(), QString("1"));
        QCOMPARE(first.value("status").toString(), QString("ok"));
        QCOMPARE(first.value("detail").toString(), QString(""));
        QCOMPARE(first.value("T1").toString(), QString("25.00"));
        QCOMPARE(first.value("T2").toString(), QString(""));
        QCOMPARE(first.value("T3").toString(), QString("-2.00"));
        QCOMPARE(rows[1].toObject().value("status").toString(), QString("no-reply"));
        QCOMPARE(rows[2].toObject().value("status").toString(), QString("exception-02"));
        QCOMPARE(rows[3].toObject().value("T3").toString(), QString("0.03"));
        QCOMPARE(rows[4].toObject().value("status").toString(), QString("other-address"));
        QCOMPARE(rows[4].toObject().value("detail").toString(), QString("7"));
        QCOMPARE(rows[4].toObject().value("T1").toString(), QString(""));
#endif
    }

    // A new file past midnight, past the size, and when the registers read change; each with
    // its header, and no row lost or doubled.
    void newFiles() {
        Rig rig;
        QSignalSpy started(&rig.recorder, &CsvRecorder::fileStarted);
        rig.poll(registerReply(1, 3, {1, 2, 3})); // 23:59:58
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        rig.clock.now = rig.clock.now.addSecs(2); // the next day
        rig.poll(registerReply(1, 3, {4, 5, 6}));
        QCOMPARE(started.size(), 2);
        const QString second = rig.recorder.currentFile();
        QVERIFY(second.endsWith("kr7300d-20261217-000000.csv"));
        QCOMPARE(fileLines(started[0][0].toString()).size(), 4);

        rig.recorder.setMaxFileBytes(200);
        for (int i = 0; i < 6; ++i)
            rig.poll(registerReply(1, 3, {7, 8, 9}));
        QVERIFY(started.size() >= 3);
        qint64 rows = 0;
        for (const QList<QVariant>& file : started) {
            const QStringList lines = fileLines(file[0].toString());
            QCOMPARE(lines.first(), QString("time,address,status,detail,T1,T2,T3"));
            QVERIFY2(QFileInfo(file[0].toString()).size() < 200 + 60, qPrintable(file[0].toString()));
            rows += lines.size() - 2;
        }
        QCOMPARE(rows, 9);

        const qsizetype before = started.size();
        rig.poll(registerReply(1, 3, {1, 2, 3, 4}), 1, 0, 4);
        QCOMPARE(started.size(), before + 1);
        QCOMPARE(fileLines(rig.recorder.currentFile()).first(),
                 QString("time,address,status,detail,T1,T2,T3,T4"));
    }

    // --record-file: the first file is the one named, appended to when it holds the same
    // columns, left alone otherwise: a recording of other registers, or of the same ones in the
    // older columns (no detail, sensors S<n>).
    void namedFirstFile() {
        Rig rig;
        const QString named = rig.folder.filePath("furnace.csv");
        rig.recorder.start(named);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        rig.recorder.start(named);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        QCOMPARE(rig.recorder.currentFile(), named);
        QCOMPARE(fileLines(named).size(), 4);
        rig.recorder.start(named);
        rig.poll(registerReply(1, 3, {1, 2}), 1, 0, 2);
        QVERIFY(rig.recorder.currentFile() != named);
        QVERIFY(QFileInfo(rig.recorder.currentFile()).fileName().startsWith("furnace-"));
        QCOMPARE(fileLines(named).size(), 4);

        const QString older = rig.folder.filePath("older.csv");
        const QByteArray olderBytes = "time,address,status,S1,S2,S3\r\n"
                                      "2026-12-16T10:00:00.000,1,ok,0.01,0.02,0.03\r\n";
        QFile file(older);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(olderBytes);
        file.close();
        rig.recorder.start(older);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        QVERIFY(QFileInfo(rig.recorder.currentFile()).fileName().startsWith("older-"));
        QCOMPARE(fileLines(rig.recorder.currentFile()).value(0),
                 QString("time,address,status,detail,T1,T2,T3"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), olderBytes);

#ifdef Q_OS_UNIX
        // A named pipe nobody reads would hold the window for good when opened: left alone too.
        const QString pipe = rig.folder.filePath("pipe.csv");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        rig.recorder.start(pipe);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        QVERIFY(QFileInfo(rig.recorder.currentFile()).fileName().startsWith("pipe-"));
        QCOMPARE(fileLines(rig.recorder.currentFile()).value(0),
                 QString("time,address,status,detail,T1,T2,T3"));
#endif
    }

    // A full disk: each failing row is reported at once and counted, nothing of it stays in
    // the file, and writing goes on once there is room.
    void writeFailureReported() {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        Rig rig;
        QSignalSpy failed(&rig.recorder, &CsvRecorder::failed);
        rig.recorder.start("/dev/full");
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        QCOMPARE(failed.size(), 2);
        QVERIFY(failed[0][0].toString().contains("/dev/full"));
        QCOMPARE(rig.recorder.rowsLost(), 2);
        QVERIFY(!rig.recorder.problem().isEmpty());
    }

    // The file removed while recording: said at once, and the next rows go to a new file.
    void removedFileReported() {
        Rig rig;
        QSignalSpy failed(&rig.recorder, &CsvRecorder::failed);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        const QString first = rig.recorder.currentFile();
        QVERIFY(QFile::remove(first));
        rig.poll(registerReply(1, 3, {4, 5, 6}));
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed[0][0].toString().contains(QDir::toNativeSeparators(first)));
        QVERIFY(QFile::exists(rig.recorder.currentFile()));
        QCOMPARE(fileLines(rig.recorder.currentFile()).value(1).section(',', 1),
                 QString("1,ok,,0.04,0.05,0.06"));
        QCOMPARE(rig.recorder.rowsLost(), 0);
    }

    // A folder that cannot be made is reported.
    void folderCannotBeMade() {
        Rig rig;
        QFile blocker(rig.folder.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.recorder.setFolder(rig.folder.filePath("file/records"));
        QSignalSpy failed(&rig.recorder, &CsvRecorder::failed);
        rig.poll(registerReply(1, 3, {1, 2, 3}));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(rig.recorder.rowsLost(), 1);
    }

    // One poll a request: what the line brings after the reply the window read makes no second.
    void onePollPerRequest() {
        Rig rig;
        QSignalSpy polled(&rig.watcher, &PollWatcher::polled);
        rig.poll(registerReply(1, 3, {100, 200, 300}));
        emit rig.tap.replyRead(registerReply(1, 3, {900, 900, 900}));
        rig.poll(registerReply(1, 3, {400, 500, 600}));
        QCOMPARE(polled.size(), 2);
        QCOMPARE(polled[0][0].value<Poll>().words, (std::vector<quint16>{100, 200, 300}));
        QCOMPARE(polled[1][0].value<Poll>().words, (std::vector<quint16>{400, 500, 600}));
    }

    // Only register reads are polls; other requests only close a read left without reply.
    void otherRequestsAreNoPolls() {
        Rig rig;
        QSignalSpy polled(&rig.watcher, &PollWatcher::polled);
        emit rig.tap.requestWritten(addressReadFrame());
        emit rig.tap.replyRead(withModbusCrc(hexBytes("01 25 02 01")));
        QCOMPARE(polled.size(), 0);
        emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 1));
        emit rig.tap.requestWritten(addressReadFrame());
        QCOMPARE(polled.size(), 1);
        QCOMPARE(polled[0][0].value<Poll>().outcome.status, ReplyStatus::NoReply);
    }
};

QTEST_MAIN(TestCsvRecorder)
#include "tst_csv_recorder.moc"
