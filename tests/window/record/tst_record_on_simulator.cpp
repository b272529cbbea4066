// SPDX-License-Identifier: GPL-3.0-or-later
// Cyclic polling at 200 ms through the real window and serial port, recording on, against a
// simulator that drops, corrupts and splits replies: each CSV row compared with what the
// simulator put on the line for its poll (its log says), and the record window's table after
// each poll with the last good row.

#include "form/form.h"
#include "module/temperature.h"
#include "record/record_window.h"
#include "simulator_beside_window.h"
#include "simulator_log.h"
#include "test_bytes.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// The temperature cells a good reply makes: °C with two decimals, empty for no sensor.
QStringList cellsOf(const QByteArray& reply, int registers) {
    QStringList cells;
    for (int i = 0; i < registers; ++i) {
        const quint16 word = quint16(quint8(reply[3 + 2 * i]) << 8 | quint8(reply[4 + 2 * i]));
        cells << (word == 0xFFFF ? QString()
                                 : QString::number(double(temperatureHundredths(word)) / 100.0, 'f', 2));
    }
    return cells;
}

} // namespace

class TestRecordOnSimulator : public QObject {
    Q_OBJECT

private slots:
    void rowsMatchTheLine();
};

void TestRecordOnSimulator::rowsMatchTheLine() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    constexpr int kRegisters = 4;
    constexpr int kPolls = 100;
    // Room between polls on a loaded machine (CI runs tests side by side with a build): a reply
    // still on its way when the next request goes out would be taken for that one's.
    constexpr int kIntervalMs = 200;
    // Three runs side by side with a build held up to five replies of a hundred; a fault of the
    // record (a deadline too short, rows judged before their reply) holds them all.
    constexpr int kHeldAtMost = 10;

    SimulatorBesideWindow line;
    QVERIFY(
        line.start({"--address", "1", "--sensors", "3", "--temps", "25.00,-2.00,none", "--drift", "--baud",
                    "19200", "--drop", "0.05", "--corrupt", "0.1", "--split", "--seed", "11", "--verbose"},
                   QProcess::SeparateChannels));
    RealPortWindow tool(line.directory());
    Form& form = tool.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");

    RecordWindow& record = tool.window.openRecord();
    const QString path = line.programDirectory.filePath("run.csv");
    record.startRecording(path);
    // The table's values after each poll; connected after the window's own handler.
    QList<QStringList> tables;
    auto* table = record.findChild<QTableWidget*>("sensors");
    QVERIFY(table);
    QObject::connect(&record.watcher(), &PollWatcher::polled, &record, [&] {
        record.refresh();
        QStringList values;
        for (int row = 0; row < table->rowCount(); ++row)
            values << (table->item(row, 1) ? table->item(row, 1)->text() : QString());
        tables << values;
    });

    form.txtDataLength->setText(QString::number(kRegisters));
    form.txtTimerSet->setText(QString::number(kIntervalMs));
    QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.lblCounter->text().toInt() > kPolls, kPolls * kIntervalMs * 4);
    QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
    QTest::qWait(500); // the last reply, and the simulator's log of it
    record.stopRecording();
    line.simulator.stop();
    const QList<SimulatorReply> sent =
        readSimulatorLog(line.simulator.process.readAllStandardError()).replies;

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.takeFirst(), QString("time,address,status,detail,T1,T2,T3,T4"));
    QCOMPARE(rows.takeLast(), QString()); // every row ends with its line end
    // A row for every poll, the last too: judged when its reply came, with no next request.
    QVERIFY2(rows.size() == sent.size(),
             qPrintable(QString("%1 rows for %2 replies").arg(rows.size()).arg(sent.size())));
    QCOMPARE(tables.size(), rows.size());
    int dropped = 0, corrupted = 0;
    // Replies the host held the simulator up on past their time on the line and the margin: judged
    // missing or cut short then, rightly. A few in the run are the host; more are the tool.
    int held = 0;
    qsizetype heldRow = -2;
    QStringList good(kRegisters, QStringLiteral("—")); // what the table must show
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(u',');
        QCOMPARE(cells.size(), 4 + kRegisters);
        const QString status = cells[2];
        const QString detail = cells[3];
        const QStringList temperatures = cells.mid(4);
        const QString where = QString("row %1: %2; sent %3").arg(i + 1).arg(rows[i], hexText(sent[i].bytes));
        // Only a reply from another address carries a detail: the address that answered.
        const QString answered = status == "other-address" && !sent[i].bytes.isEmpty()
                                     ? QString::number(quint8(sent[i].bytes[0]))
                                     : QString();
        QVERIFY2(detail == answered, qPrintable(where));
        // After a held reply the next row may carry it: come after the next request went out,
        // alone or together with that one's reply. The line's order, which no RTU master can tell.
        const bool afterHeld = heldRow == i - 1;
        const bool spilled =
            afterHeld && (status == "ok" ? temperatures == cellsOf(sent[i - 1].bytes, kRegisters)
                                         : status != "no-reply" && !sent[i].corrupted);
        if (spilled) {
            ++held;
            heldRow = i;
            if (status != "ok")
                QVERIFY2(temperatures.join(QString()).isEmpty(), qPrintable(where));
            for (int s = 0; s < kRegisters && status == "ok"; ++s)
                good[s] = temperatures[s].isEmpty() ? QStringLiteral("无传感器") : temperatures[s];
        } else if (sent[i].dropped) {
            ++dropped;
            QVERIFY2(status == "no-reply", qPrintable(where));
            QVERIFY2(temperatures.join(QString()).isEmpty(), qPrintable(where));
        } else if (status == "no-reply" || (!sent[i].corrupted && status == "short")) {
            ++held;
            heldRow = i;
            QVERIFY2(temperatures.join(QString()).isEmpty(), qPrintable(where));
        } else if (sent[i].corrupted) {
            ++corrupted;
            QVERIFY2(status != "ok", qPrintable(where));
            QVERIFY2(temperatures.join(QString()).isEmpty(), qPrintable(where));
        } else {
            QVERIFY2(status == "ok", qPrintable(where));
            QCOMPARE(temperatures, cellsOf(sent[i].bytes, kRegisters));
            for (int s = 0; s < kRegisters; ++s)
                good[s] = temperatures[s].isEmpty() ? QStringLiteral("无传感器") : temperatures[s];
        }
        QVERIFY2(tables[i] == good, qPrintable(where + "; table " + tables[i].join(' ')));
    }
    QVERIFY(dropped > 0 && corrupted > 0);
    QVERIFY2(held <= kHeldAtMost,
             qPrintable(QString("%1 replies sent judged missing or cut short").arg(held)));
}

QTEST_MAIN(TestRecordOnSimulator)
#include "tst_record_on_simulator.moc"
