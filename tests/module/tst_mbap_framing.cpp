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

    // A gateway's reply as the module put it on its line, whether the gateway echoed the unit id
    // asked for or passed the module's address on. Replies are given without their CRC.
    void gatewayReply_data() {
        QTest::addColumn<QByteArray>("request"); // as sent, CRC included
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("line"); // what the module sent
        const QByteArray addressRead = withModbusCrc(hexBytes("FA 25 02 00 00 01"));
        const QByteArray addressChange = withModbusCrc(hexBytes("05 06 0B 00 00 09"));
        QByteArray unreadable = addressRead;
        unreadable.back() = char(unreadable.back() ^ 1);
        QTest::newRow("address read, unit id echoed")
            << addressRead << hexBytes("FA 25 02 07") << hexBytes("07 25 02 07");
        QTest::newRow("address read, address passed on")
            << addressRead << hexBytes("07 25 02 07") << hexBytes("07 25 02 07");
        // No address stands in it: the gateway's word is kept, not turned into module 0B's.
        QTest::newRow("address read, gateway's 0B")
            << addressRead << hexBytes("FA A5 0B") << hexBytes("FA A5 0B");
        QTest::newRow("address read answered as a sensor search")
            << addressRead << hexBytes("FA 25 01 07") << hexBytes("FA 25 01 07");
        QTest::newRow("address change, unit id echoed")
            << addressChange << hexBytes("05 06 0B 00 00 09") << hexBytes("09 06 0B 00 00 09");
        QTest::newRow("address change, address passed on")
            << addressChange << hexBytes("09 06 0B 00 00 09") << hexBytes("09 06 0B 00 00 09");
        // Stored another address than asked: it answers from that one, and the client sees so.
        QTest::newRow("address change, other address stored")
            << addressChange << hexBytes("05 06 0B 00 00 0C") << hexBytes("0C 06 0B 00 00 0C");
        QTest::newRow("address change refused from the current address")
            << addressChange << hexBytes("05 86 02") << hexBytes("05 86 02");
        QTest::newRow("address change, a value past a byte")
            << addressChange << hexBytes("05 06 0B 00 01 09") << hexBytes("05 06 0B 00 01 09");
        QTest::newRow("address change, another register")
            << addressChange << hexBytes("05 06 0C 00 00 09") << hexBytes("05 06 0C 00 00 09");
        // The count names no address: the broadcast's unit id stays.
        QTest::newRow("sensor search with its pause byte")
            << withModbusCrc(hexBytes("FA 25 05 01 00 02")) + QByteArray(1, '\0') << hexBytes("FA 25 01 03")
            << hexBytes("FA 25 01 03");
        QTest::newRow("register read") << withModbusCrc(hexBytes("05 03 00 00 00 01"))
                                       << hexBytes("05 03 02 08 34") << hexBytes("05 03 02 08 34");
        QTest::newRow("request's CRC wrong")
            << unreadable << hexBytes("FA 25 02 07") << hexBytes("FA 25 02 07");
        QTest::newRow("no request") << QByteArray() << hexBytes("FA 25 02 07") << hexBytes("FA 25 02 07");
    }
    void gatewayReply() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, line);
        QCOMPARE(rtuFromGatewayReply(request, withModbusCrc(reply)), withModbusCrc(line));
    }
};

QTEST_APPLESS_MAIN(TestMbapFraming)
#include "tst_mbap_framing.moc"
