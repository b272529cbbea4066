// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/reply_bytes.h"

#include <QTest>
#include <limits>

namespace {
// Absent values are -1 in the tables.
int orMinusOne(std::optional<quint8> value) {
    // Maps a present byte to its value and an absent one to -1, which no quint8 can equal, so one
    // int column holds both cases.
    return value ? int(*value) : -1;
}
// The same mapping for words: any quint16 fits in an int, so -1 stays apart from every real word.
int orMinusOne(std::optional<quint16> value) {
    return value ? int(*value) : -1;
}
} // namespace

class TestReplyBytes : public QObject {
    Q_OBJECT

private slots:
    // One four-byte reply probed at many indices. A word is read high byte first, so index 2 gives
    // 0xFF38, and it needs both index and index+1 inside the reply, which is why index 3 has a
    // byte but no word. The extreme indices check that far-out positions come back absent rather
    // than wrapping into range.
    void byteAndWord_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("word");

        const QByteArray reply = QByteArray::fromHex("0103FF38");
        QTest::newRow("first") << reply << qsizetype(0) << 0x01 << 0x0103;
        QTest::newRow("high byte first") << reply << qsizetype(2) << 0xFF << 0xFF38;
        QTest::newRow("last byte, no word") << reply << qsizetype(3) << 0x38 << -1;
        QTest::newRow("just past the end") << reply << qsizetype(4) << -1 << -1;
        QTest::newRow("before the start") << reply << qsizetype(-1) << -1 << -1;
        QTest::newRow("far past the end") << reply << std::numeric_limits<qsizetype>::max() << -1 << -1;
        QTest::newRow("far before the start") << reply << std::numeric_limits<qsizetype>::min() << -1 << -1;
        QTest::newRow("empty reply") << QByteArray() << qsizetype(0) << -1 << -1;
    }
    void byteAndWord() {
        QFETCH(QByteArray, reply);
        QFETCH(qsizetype, index);
        QFETCH(int, byte);
        QFETCH(int, word);

        QCOMPARE(orMinusOne(replyByte(reply, index)), byte);
        QCOMPARE(orMinusOne(replyWord(reply, index)), word);
    }

    // Each row asks for count bytes from index in a reply of the given length. The part exists
    // only when index + count fits, so 3 + 8 = 11 fits a length of 11 but not 10. A zero count
    // right at the end is present and empty, while the largest count from index 2 would overflow
    // the sum and must come back absent.
    void span_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("present");

        QTest::newRow("serial number of a full reply") << 13 << qsizetype(3) << qsizetype(8) << true;
        QTest::newRow("serial number up to the last byte") << 11 << qsizetype(3) << qsizetype(8) << true;
        QTest::newRow("one byte short") << 10 << qsizetype(3) << qsizetype(8) << false;
        QTest::newRow("nothing at the end") << 4 << qsizetype(4) << qsizetype(0) << true;
        QTest::newRow("start past the end") << 4 << qsizetype(5) << qsizetype(0) << false;
        QTest::newRow("negative start") << 4 << qsizetype(-1) << qsizetype(2) << false;
        QTest::newRow("negative count") << 4 << qsizetype(0) << qsizetype(-1) << false;
        QTest::newRow("count that would overflow")
            << 4 << qsizetype(2) << std::numeric_limits<qsizetype>::max() << false;
    }
    void span() {
        QFETCH(int, length);
        QFETCH(qsizetype, index);
        QFETCH(qsizetype, count);
        QFETCH(bool, present);

        // Each byte holds its own index, so comparing against mid() shows exactly which bytes were
        // taken.
        QByteArray reply(length, '\0');
        for (int i = 0; i < length; ++i)
            reply[i] = char(i);
        const std::optional<QByteArray> part = replyBytes(reply, index, count);
        QCOMPARE(part.has_value(), present);
        if (present)
            QCOMPARE(*part, reply.mid(index, count));
    }
};

QTEST_APPLESS_MAIN(TestReplyBytes)
#include "tst_reply_bytes.moc"
