// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records.h"

#include <QTest>

// The lines `read` prints: degrees with two decimals, no sensor as an empty cell, null or "-",
// a failed poll with its status and no temperature, time in ISO 8601 with milliseconds.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<quint16>>("words");
        QTest::addColumn<QString>("expected"); // after the time and a separator
        const QList<quint16> words{2500, 0xFFFF, 65536 - 350, 5, 0, 20000, 20001};
        QTest::newRow("csv") << int(OutputFormat::Csv) << "ok" << words
                             << "7,ok,25.00,,-3.50,0.05,0.00,200.00,-455.35";
        QTest::newRow("json")
            << int(OutputFormat::Json) << "ok" << words
            << R"("address":7,"status":"ok","temperatures":[25.00,null,-3.50,0.05,0.00,200.00,-455.35]})";
        QTest::newRow("table")
            << int(OutputFormat::Table) << "ok" << words
            << "      7 ok              25.00       -   -3.50    0.05    0.00  200.00 -455.35";
        QTest::newRow("csv timeout") << int(OutputFormat::Csv) << "timeout" << QList<quint16>{}
                                     << "7,timeout,,,,,,,";
        QTest::newRow("json exception") << int(OutputFormat::Json) << "exception-02" << QList<quint16>{}
                                        << R"("address":7,"status":"exception-02","temperatures":null})";
        QTest::newRow("table crc") << int(OutputFormat::Table) << "crc" << QList<quint16>{} << "      7 crc";
    }
    void lines() {
        QFETCH(int, format);
        QFETCH(QString, status);
        QFETCH(QList<quint16>, words);
        QFETCH(QString, expected);
        RecordWriter writer(OutputFormat(format), 7, stdout, stderr);
        const QDateTime time(QDate(2026, 12, 16), QTime(15, 4, 5, 67), Qt::OffsetFromUTC, 8 * 3600);
        const QByteArray line = writer.line({time, 7, status, words});
        const QByteArray stamp = "2026-12-16T15:04:05.067+08:00";
        const QByteArray lead = format == int(OutputFormat::Json)  ? "{\"time\":\"" + stamp + "\","
                                : format == int(OutputFormat::Csv) ? stamp + ','
                                                                   : stamp.leftJustified(29) + ' ';
        QVERIFY2(line.startsWith(lead), line.constData());
        QCOMPARE(QString::fromLatin1(line.mid(lead.size())), expected);
    }

    void headers() {
        QCOMPARE(RecordWriter(OutputFormat::Csv, 3, stdout, stderr).headerLine(),
                 QByteArray("time,address,status,T1,T2,T3"));
        QVERIFY(RecordWriter(OutputFormat::Json, 3, stdout, stderr).headerLine().isEmpty());
        QVERIFY(RecordWriter(OutputFormat::Table, 3, stdout, stderr).headerLine().endsWith("      T3"));
    }

    void localTimeCarriesItsOffset() {
        const QString text = isoTime(QDateTime::currentDateTime());
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
