// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/crc16.h"
#include "module/mbap_framing.h"
#include "test_bytes.h"

#include <QTest>

// Modbus TCP's framing both ways: a request's RTU frame into MBAP, and a stream's bytes into
// whole replies, whatever pieces they come in.
class TestMbapFraming : public QObject {
    Q_OBJECT

private slots:
    void request_data() {
        QTest::addColumn<QByteArray>("rtu");
        QTest::addColumn<int>("transaction");
        QTest::addColumn<QByteArray>("mbap"); // empty: none
        QTest::newRow("read") << hexBytes("01 03 00 00 00 18 45 C0") << 1
                              << hexBytes("00 01 00 00 00 06 01 03 00 00 00 18");
        QTest::newRow("transaction's high byte") << hexBytes("01 03 00 00 00 18 45 C0") << 0x1234
                                                 << hexBytes("12 34 00 00 00 06 01 03 00 00 00 18");
        // A request a line wants a pause byte after: the byte stays behind.
        QTest::newRow("pause byte after the CRC")
            << withModbusCrc(hexBytes("FA 25 05 01 00 02")) + QByteArray(1, '\0') << 7
            << hexBytes("00 07 00 00 00 06 FA 25 05 01 00 02");
        QTest::newRow("CRC wrong") << hexBytes("01 03 00 00 00 18 45 C1") << 1 << QByteArray();
        QTest::newRow("too short") << hexBytes("01 03 40") << 1 << QByteArray();
    }
    void request() {
        QFETCH(QByteArray, rtu);
        QFETCH(int, transaction);
        QFETCH(QByteArray, mbap);
        const std::optional<QByteArray> framed = mbapFromRtu(quint16(transaction), rtu);
        QCOMPARE(framed.has_value(), !mbap.isEmpty());
        if (framed)
            QCOMPARE(*framed, mbap);
    }

    // A stream cut anywhere gives the same frames; a header out of step is dropped and counted.
    void stream_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<int>>("transactions");
        QTest::addColumn<QList<QByteArray>>("replies"); // as RTU frames
        QTest::addColumn<int>("broken");
        const QByteArray words = hexBytes("00 05 00 00 00 07 01 03 04 08 34 08 98");
        const QByteArray exception = hexBytes("00 06 00 00 00 03 05 83 0B");
        QTest::newRow("one") << words << QList<int>{5}
                             << QList<QByteArray>{withModbusCrc(hexBytes("01 03 04 08 34 08 98"))} << 0;
        QTest::newRow("two back to back")
            << words + exception << QList<int>{5, 6}
            << QList<QByteArray>{withModbusCrc(hexBytes("01 03 04 08 34 08 98")),
                                 withModbusCrc(hexBytes("05 83 0B"))}
            << 0;
        QTest::newRow("half") << words.first(9) << QList<int>{} << QList<QByteArray>{} << 0;
        QTest::newRow("protocol id not 0")
            << hexBytes("00 05 00 01 00 07 01 03 04 08 34 08 98") << QList<int>{} << QList<QByteArray>{} << 1;
        QTest::newRow("length 1") << hexBytes("00 05 00 00 00 01 01") << QList<int>{} << QList<QByteArray>{}
                                  << 1;
        QTest::newRow("length past 254")
            << hexBytes("00 05 00 00 00 FF 01") << QList<int>{} << QList<QByteArray>{} << 1;
    }
    void stream() {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, transactions);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, broken);
        for (qsizetype piece : {qsizetype(1), qsizetype(3), stream.size()}) {
            MbapReader reader;
            QList<int> gotTransactions;
            QList<QByteArray> gotReplies;
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                reader.append(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
                while (const auto frame = reader.next()) {
                    gotTransactions << frame->transaction;
                    gotReplies << frame->rtu;
                }
            }
            QCOMPARE(gotTransactions, transactions);
            QCOMPARE(gotReplies, replies);
            QCOMPARE(reader.brokenHeaders(), broken);
        }
    }
};

QTEST_APPLESS_MAIN(TestMbapFraming)
#include "tst_mbap_framing.moc"
