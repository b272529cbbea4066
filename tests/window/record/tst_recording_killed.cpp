// SPDX-License-Identifier: GPL-3.0-or-later
// A recording killed at any moment loses at most the row being written: every line but a cut
// last one is a whole row, and the record window opens the file with the cut row left out.

#include "record/module_history.h"
#include "record/recording_file.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestRecordingKilled : public QObject {
    Q_OBJECT

private slots:
    void killedWhileRecording() {
        QTemporaryDir folder;
        QRandomGenerator random(5);
        int cut = 0;
        for (int run = 0; run < 12; ++run) {
            const QString path = folder.filePath(QStringLiteral("run%1.csv").arg(run));
            QProcess writer;
            writer.start(QStringLiteral(RECORD_WRITER), {path});
            QVERIFY(writer.waitForReadyRead(10000));
            QTest::qWait(20 + int(random.bounded(200)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));

            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QList<QByteArray> lines = bytes.split('\n');
            const QByteArray last = lines.takeLast(); // empty when the file ends with a whole row
            QVERIFY(lines.size() > 1);
            for (const QByteArray& line : lines) {
                QVERIFY2(line.endsWith('\r'), line.constData());
                QCOMPARE(line.count(','), 27);
            }
            if (!last.isEmpty())
                ++cut;

            ModuleHistories modules;
            const RecordingRead read = readRecording(path, modules);
            QVERIFY(read.error.isEmpty());
            QCOMPARE(read.rows, qint64(lines.size() - 1));
            QCOMPARE(read.skipped, last.isEmpty() ? 0 : 1);
        }
        qInfo("%d of 12 runs were killed in the middle of a row", cut);
    }
};

QTEST_MAIN(TestRecordingKilled)
#include "tst_recording_killed.moc"
