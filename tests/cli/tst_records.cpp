// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records.h"

#include <QTest>

// Lets ReplyOutcome be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(ReplyOutcome)

// The lines `read` prints: degrees with two decimals, no sensor as an empty cell, null or "-",
// a failed poll with its status, its detail and no temperature, time in ISO 8601 with
// milliseconds.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<ReplyOutcome>("outcome");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QList<quint16>>("words");
        QTest::addColumn<QString>("expected"); // after the time and a separator
        // As the rows below expect: 2500 is 25.00, 0xFFFF is no sensor, 65536-350 is -3.50, 5 is
        // 0.05, 0 is 0.00, 20000 is 200.00 and 20001 is -455.35.
        const QList<quint16> words{2500, 0xFFFF, 65536 - 350, 5, 0, 20000, 20001};
        const ReplyOutcome ok{ReplyStatus::Ok};
        const QList<quint16> none;
        QTest::newRow("csv") << int(OutputFormat::Csv) << ok << "" << words
                             << "7,ok,,25.00,,-3.50,0.05,0.00,200.00,-455.35";
        QTest::newRow("json")
            << int(OutputFormat::Json) << ok << "" << words
            << R"("address":7,"status":"ok","temperatures":[25.00,null,-3.50,0.05,0.00,200.00,-455.35]})";
        // The table gives each value a fixed width and right-aligns it; a missing sensor shows as
        // "-".
        QTest::newRow("table")
            << int(OutputFormat::Table) << ok << "" << words
            << "      7 ok              25.00       -   -3.50    0.05    0.00  200.00 -455.35";
        // The writer has seven sensors, so a failed poll is followed by eight empty cells: the
        // detail and T1 to T7.
        QTest::newRow("csv no reply") << int(OutputFormat::Csv) << ReplyOutcome{ReplyStatus::NoReply} << ""
                                      << none << "7,no-reply,,,,,,,,";
        // The exception code is printed as two digits in the token, and the temperatures are null
        // rather than an empty array.
        QTest::newRow("json exception")
            << int(OutputFormat::Json) << ReplyOutcome{ReplyStatus::Exception, 2} << "" << none
            << R"("address":7,"status":"exception-02","temperatures":null})";
        // A table line for a failed poll ends at its status token, with no padding for the
        // temperature columns.
        QTest::newRow("table crc") << int(OutputFormat::Table) << ReplyOutcome{ReplyStatus::CrcWrong} << ""
                                   << none << "      7 crc";
        // The detail in a column, a field or words of its own, never glued to the token.
        const ReplyOutcome otherAddress{ReplyStatus::OtherAddress};
        QTest::newRow("csv other address")
            << int(OutputFormat::Csv) << otherAddress << "12" << none << "7,other-address,12,,,,,,,";
        // The "detail" key appears only when the detail is not empty; compare the exception row
        // above, which has no detail key.
        QTest::newRow("json other address") << int(OutputFormat::Json) << otherAddress << "12" << none
                                            << R"("address":7,"status":"other-address","detail":"12",)"
                                               R"("temperatures":null})";
        QTest::newRow("table other address") << int(OutputFormat::Table) << otherAddress << "12" << none
                                             << "      7 other-address (module 12 answered)";
        // A system's reason may hold anything: quoted in CSV, escaped in JSON.
        const ReplyOutcome lost{ReplyStatus::PortLost};
        // Holds a comma, quotes, a newline and a backslash, each of which the CSV and JSON rows
        // must handle.
        const QString reason = "I/O error, \"gone\"\n\\";
        // CSV wraps the field in quotes and doubles each inner quote; the newline and the
        // backslash are kept as they are.
        QTest::newRow("csv reason quoted") << int(OutputFormat::Csv) << lost << reason << none
                                           << "7,port-lost,\"I/O error, \"\"gone\"\"\n\\\",,,,,,,";
        QTest::newRow("json reason escaped")
            << int(OutputFormat::Json) << lost << reason + QChar(1) << none
            << "\"address\":7,\"status\":\"port-lost\",\"detail\":\"I/O error, \\\"gone\\\"\\n\\\\\\u0001\","
               "\"temperatures\":null}";
    }
    void lines() {
        QFETCH(int, format);
        QFETCH(ReplyOutcome, outcome);
        QFETCH(QString, detail);
        QFETCH(QList<quint16>, words);
        QFETCH(QString, expected);
        // The arguments are the format, the first sensor number (1), the sensor count (7) and the
        // two output streams; line() builds the text that is checked here.
        RecordWriter writer(OutputFormat(format), 1, 7, stdout, stderr);
        // A fixed time with 67 ms and an offset of +8 hours, so the stamp must come out as
        // ".067+08:00".
        const QDateTime time(QDate(2026, 12, 16), QTime(15, 4, 5, 67), Qt::OffsetFromUTC, 8 * 3600);
        const QByteArray line = writer.line({time, 7, outcome, detail, words});
        const QByteArray stamp = "2026-12-16T15:04:05.067+08:00";
        // JSON opens the object with the time key, CSV follows the stamp with a comma, and the
        // table pads the stamp to 29 columns and adds a space.
        const QByteArray lead = format == int(OutputFormat::Json)  ? "{\"time\":\"" + stamp + "\","
                                : format == int(OutputFormat::Csv) ? stamp + ','
                                                                   : stamp.leftJustified(29) + ' ';
        QVERIFY2(line.startsWith(lead), line.constData());
        QCOMPARE(QString::fromUtf8(line.mid(lead.size())), expected);
    }

    // Columns are named by sensor number, T<first> on, in both formats that have a header.
    void headers() {
        // The header is four fixed columns followed by T<first> up to T<first+count-1>; with first
        // 22 and count 3 that gives T22, T23 and T24.
        QCOMPARE(RecordWriter(OutputFormat::Csv, 1, 3, stdout, stderr).headerLine(),
                 QByteArray("time,address,status,detail,T1,T2,T3"));
        QCOMPARE(RecordWriter(OutputFormat::Csv, 22, 3, stdout, stderr).headerLine(),
                 QByteArray("time,address,status,detail,T22,T23,T24"));
        QVERIFY(RecordWriter(OutputFormat::Json, 1, 3, stdout, stderr).headerLine().isEmpty());
        // With first 5 and count 3 the last column is T7, right-aligned in eight characters.
        QVERIFY(RecordWriter(OutputFormat::Table, 5, 3, stdout, stderr).headerLine().endsWith("      T7"));
    }

    void summaryCountsByToken() {
        // A temporary file takes the output of record() so that nothing reaches the console; both
        // streams go to the same file.
        std::FILE* sink = std::tmpfile();
        QVERIFY(sink);
        RecordWriter writer(OutputFormat::Csv, 1, 1, sink, sink);
        const QDateTime now = QDateTime::currentDateTime();
        writer.record({now, 1, {ReplyStatus::Ok}, {}, {2500}});
        writer.record({now, 1, {ReplyStatus::NoReply}, {}, {}});
        writer.record({now, 1, {ReplyStatus::Exception, 2}, {}, {}});
        writer.record({now, 1, {ReplyStatus::NoReply}, {}, {}});
        // The summary gives the total number of polls and then a count for each status token that
        // occurred; the two no-reply polls are counted under one token.
        QCOMPARE(writer.summaryLine(), QByteArray("polls: 4, ok: 1, exception-02: 1, no-reply: 2"));
        std::fclose(sink);
    }

    void localTimeCarriesItsOffset() {
        // A local time must still carry its offset, or Z, together with its milliseconds.
        const QString text = isoTime(QDateTime::currentDateTime());
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
