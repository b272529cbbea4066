// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d read against a Modbus server that shares no code with ours (pymodbus): the values,
// the formats, and the server's own exception and silence.

#include "pymodbus_peer.h"

#include <QProcess>
#include <QTest>

class TestKr7300dPeer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // PymodbusPeer::unavailable() returns an empty reason when the server can be run, so any
        // non-empty text skips every test in this class.
        if (const QString why = PymodbusPeer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Words as the module sends them: 25.00, -2.00, no sensor, 0.05, the highest and the
        // lowest temperature, -1.00.
        if (!peer_.start(QStringLiteral(MODBUS_RTU_SERVER), 19200, 7,
                         {2500, 65336, 65535, 5, 20000, 20001, 65436}))
            QSKIP("the pymodbus server did not start on the socat pair within 20 s");
    }

    void read_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("record"); // after the time
        // Seven words read at address 7 give seven cells; the empty cell after "ok" is the detail,
        // and the word 65535 gives the empty cell for a missing sensor.
        QTest::newRow("csv") << QStringList{"--format", "csv", "--address", "7", "--count", "7"} << 0
                             << ",7,ok,,25.00,-2.00,,0.05,200.00,-455.35,-1.00";
        QTest::newRow("json") << QStringList{"--format", "json", "--address", "7", "--count", "7"} << 0
                              << "\",\"address\":7,\"status\":\"ok\",\"temperatures\":[25.00,-2.00,null,0.05,"
                                 "200.00,-455.35,-1.00]}";
        // With count 8 the read runs past the seven registers the server holds, so the server
        // answers with exception 02 and the tool exits with 5; the record still keeps the detail
        // cell and one empty cell for each of the eight sensors asked for.
        QTest::newRow("past the server's registers: its exception")
            << QStringList{"--format", "csv", "--address", "7", "--count", "8"} << 5
            << ",7,exception-02,,,,,,,,,";
        // Nothing serves address 9, so each poll ends as no-reply and the exit status is 4.
        QTest::newRow("an address it does not serve")
            << QStringList{"--format", "csv", "--address", "9", "--count", "7"} << 4 << ",9,no-reply,,,,,,,,";
    }
    void read() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, record);
        QProcess tool;
        // Two polls 50 ms apart, so exactly two records are expected, on our end of the pair given
        // by peer_.ours().
        tool.start(QStringLiteral(KR7300D_PATH), QStringList{"read", "--port", peer_.ours(), "--baud",
                                                             "19200", "--polls", "2", "--every", "50"} +
                                                     arguments);
        QVERIFY(tool.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(tool.exitCode() == status, qPrintable(err));
        const QStringList lines =
            QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Keeps only the lines that start with a year, either bare (CSV) or after {"time":"
        // (JSON), which drops the CSV header line.
        QStringList records = lines.filter(QRegularExpression("^(\\{\"time\":\")?\\d{4}-"));
        QCOMPARE(records.size(), 2);
        for (const QString& line : records)
            QVERIFY2(line.endsWith(record) && line.size() - record.size() <= 40, qPrintable(line));
        // The summary goes to standard error and names the number of polls made.
        QVERIFY2(err.contains(QStringLiteral("polls: 2")), qPrintable(err));
    }

private:
    PymodbusPeer peer_;
};

QTEST_GUILESS_MAIN(TestKr7300dPeer)
#include "tst_kr7300d_peer.moc"
