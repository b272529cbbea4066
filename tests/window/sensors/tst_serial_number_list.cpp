// SPDX-License-Identifier: GPL-3.0-or-later
// The list file and the serial-number tables, without any widget.

#include "module/serial_number_list.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Reads a sample from the SENSORS_DATA folder. A missing or unreadable file stops the whole run
// through qFatal, not just one row, so every data row needs both its sample and its ".listing"
// partner.
QByteArray dataFile(const QString& name) {
    QFile file(QDir(QStringLiteral(SENSORS_DATA)).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

// What the import lists for what was read.
QString listing(const ListFileRead& read) {
    if (!read.count)
        return {};
    QString text = importCountLine(*read.count);
    for (qsizetype i = 0; i < read.entries.size(); ++i)
        text += importEntryLine(int(i) + 1, read.entries[i]);
    return text;
}

} // namespace

class TestSerialNumberList : public QObject {
    Q_OBJECT

private slots:
    // Only slot 1 is filled while the count is 2, so the second entry is written from the empty
    // slot 2. The bytes must equal example.txt exactly.
    void writesTheExampleByteForByte() {
        SnTableArray table;
        table[1] = QStringLiteral("28 FF 4C 1A 03 16 04 9E");
        const QByteArray file = listFileBytes(2, table);
        QCOMPARE(file.size(), 34);
        QCOMPARE(file, dataFile(QStringLiteral("example.txt")));
        // A count of 0 writes the count line alone, whatever the table holds.
        QCOMPARE(listFileBytes(0, table), QByteArray("0\r\n"));
    }

    // Each slot i from 1 to 24 gets its own serial, with i in upper-case two-digit hex: i = 10
    // gives "28 0A 6B 1D 4E 0A 00 C5".
    void writtenFilesReadBackUnchanged() {
        SnTableArray table;
        for (int i = 1; i <= 24; ++i)
            table[size_t(i)] = QStringLiteral("28 %1 6B 1D 4E 0A 00 C5").arg(i, 2, 16, QChar(u'0')).toUpper();
        // An empty slot in the middle must come back empty, without dropping or shifting the
        // entries after it.
        table[7].clear(); // never read
        const ListFileRead read = readListFile(listFileBytes(24, table));
        QVERIFY(read.complete);
        QCOMPARE(read.count, qint16(24));
        QCOMPARE(read.entries.size(), 24);
        // Entries are numbered from slot 1, so entries[i - 1] pairs with table[i] and slot 0 is
        // never written.
        for (int i = 1; i <= 24; ++i)
            QCOMPARE(read.entries[i - 1], table[size_t(i)]);
    }

    // Each sample beside the listing the import shows for it.
    void readsSamples_data() {
        QTest::addColumn<QString>("name");
        // An int row cannot carry "absent", so -99999 stands for no count and is matched against
        // has_value() below.
        QTest::addColumn<int>("count"); // -99999: no count
        QTest::addColumn<bool>("complete");
        const int none = -99999;
        QTest::newRow("the example") << "example.txt" << 2 << true;
        QTest::newRow("commas, blanks, quoted comma, LF") << "items.txt" << 3 << true;
        QTest::newRow("count 0") << "count-zero.txt" << 0 << true;
        QTest::newRow("count -1") << "count-minus-one.txt" << -1 << true;
        QTest::newRow("count 130: 128 read") << "count-130.txt" << 130 << false;
        QTest::newRow("count 300: none read") << "count-300.txt" << 300 << false;
        // The count is a qint16, which tops out at 32767, so 40000 gives no count at all rather
        // than a wrapped one.
        QTest::newRow("count 40000 fits no counter") << "count-40000.txt" << none << false;
        QTest::newRow("count as text") << "count-quoted-text.txt" << none << false;
        QTest::newRow("fewer entries than the count") << "fewer.txt" << 3 << false;
        QTest::newRow("quote never closed") << "unclosed-quote.txt" << 2 << false;
        QTest::newRow("empty") << "empty.txt" << none << false;
        QTest::newRow("binary") << "garbage.bin" << none << false;
        // Bytes that are not valid UTF-8 do not fail the read: this sample keeps its count of 1
        // and reads complete.
        QTest::newRow("not UTF-8") << "not-utf8.txt" << 1 << true;
    }
    void readsSamples() {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(bool, complete);
        const ListFileRead read = readListFile(dataFile(name));
        QCOMPARE(read.count.has_value(), count != -99999);
        if (read.count)
            QCOMPARE(int(*read.count), count);
        QCOMPARE(read.complete, complete);
        // The expected listing sits in a file named by everything before the first dot, so
        // "count-130.txt" pairs with "count-130.listing".
        const QString listingName = name.section(u'.', 0, 0) + QStringLiteral(".listing");
        QCOMPARE(listing(read), QString::fromUtf8(dataFile(listingName)));
    }

    // Entries of 200000 bytes, one quoted and one bare, come back whole, so the reader has no
    // line-length cap.
    void longLinesAndNulBytes() {
        const QByteArray longEntry(200000, 'A');
        ListFileRead read = readListFile("2\r\n\"" + longEntry + "\"\r\n" + longEntry + "\r\n");
        QVERIFY(read.complete);
        QCOMPARE(read.entries.value(0).size(), longEntry.size());
        QCOMPARE(read.entries.value(1).size(), longEntry.size());

        // The explicit length of 12 keeps the NUL inside the array. Built from the literal alone,
        // it would end at the NUL. The NUL then stays a character of the 5-character entry.
        read = readListFile(QByteArray("1\r\n\"28\0FF\"\r\n", 12));
        QVERIFY(read.complete);
        QCOMPARE(read.entries.value(0), QString::fromUtf8("28\0FF", 5));

        // With 100000 line endings and nothing else, the first line is empty, and the whole input
        // gives no count.
        read = readListFile(QByteArray(100000, '\n'));
        QVERIFY(!read.count); // an empty line is no count
    }

    void fieldsOfAnEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("complete");
        const QStringList eight{"28", "FF", "4C", "1A", "03", "16", "04", "9E"};
        QTest::newRow("eight fields") << "28 FF 4C 1A 03 16 04 9E"
                                      << "1" << eight << true;
        QTest::newRow("more are ignored") << "28 FF 4C 1A 03 16 04 9E 77"
                                          << "1" << eight << true;
        // The entry sits in lines[1]. A cursor of 1.5 rounds to the even 2, and lines[2] is empty,
        // so no fields come back and the fill is incomplete.
        QTest::newRow("cursor rounds half to even") << "28 FF 4C 1A 03 16 04 9E"
                                                    << "1.5" << QStringList() << false;
        // Two blanks in a row make an empty field that counts toward the eight, so seven values
        // still fill all eight fields.
        QTest::newRow("two blanks: an empty field")
            << "28  FF 4C 1A 03 16 04"
            << "1" << QStringList{"28", "", "FF", "4C", "1A", "03", "16", "04"} << true;
        QTest::newRow("too few: the fields before the gap") << "28 FF"
                                                            << "1" << QStringList{"28", "FF"} << false;
        QTest::newRow("empty entry fails at field 0") << ""
                                                      << "1" << QStringList() << false;
        // Cursors of 129, -1 or "x" all give no fields and an incomplete fill, whatever the entry
        // holds.
        QTest::newRow("cursor past the table") << "28 FF 4C 1A 03 16 04 9E"
                                               << "129" << QStringList() << false;
        QTest::newRow("cursor below it") << "28 FF 4C 1A 03 16 04 9E"
                                         << "-1" << QStringList() << false;
        QTest::newRow("cursor no number") << "28 FF 4C 1A 03 16 04 9E"
                                          << "x" << QStringList() << false;
    }
    void fieldsOfAnEntry() {
        QFETCH(QString, entry);
        QFETCH(QString, cursor);
        QFETCH(QStringList, fields);
        QFETCH(bool, complete);
        SnFileLinesArray lines;
        lines[1] = entry;
        const FillFields fill = fillFields(lines, cursor);
        QCOMPARE(fill.fields, fields);
        QCOMPARE(fill.complete, complete);
    }

    // Stores at 65 and 255 must change nothing checked here: slot 64 keeps its "28" and slots 0 to
    // 63 stay empty.
    void storesOnlyInsideTheTable() {
        SnTableArray table;
        storeSerialNumber(table, 64, QStringLiteral("28"));
        storeSerialNumber(table, 65, QStringLiteral("29"));
        storeSerialNumber(table, 255, QStringLiteral("29"));
        QCOMPARE(table[64], QStringLiteral("28"));
        for (size_t i = 0; i < 64; ++i)
            QVERIFY(table[i].isEmpty());
    }
};

// Nothing here makes a widget, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSerialNumberList)
#include "tst_serial_number_list.moc"
