// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/reply_status.h"

#include <QTest>

// This registration lets ReplyStatus serve as a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(ReplyStatus)

class TestReplyStatus : public QObject {
    Q_OBJECT

private slots:
    // Every status has one token, read back as itself; tokens carry no blank and no two are alike.
    void everyTokenReadsBack() {
        // The tokens collected so far, used to reject any token that appears twice.
        QStringList tokens;
        // The loop walks every integer value from Ok through GatewayNoReply, so it covers each
        // enumerator placed between those two.
        for (int s = int(ReplyStatus::Ok); s <= int(ReplyStatus::GatewayNoReply); ++s) {
            // Only Exception is given a nonzero code, 0x0B, so that its token carries hex letters.
            const ReplyOutcome outcome{ReplyStatus(s),
                                       s == int(ReplyStatus::Exception) ? quint8(0x0B) : quint8(0)};
            const QString token = replyStatusToken(outcome);
            // A token must equal its lower-case form once "0b" is restored to "0B". Hex letters in
            // the code are upper case; everything else is lower case. For example, "exception-0B"
            // lowers to "exception-0b" and is then restored.
            QVERIFY2(!token.isEmpty() && !token.contains(u' ') &&
                         token == token.toLower().replace("0b", "0B"),
                     qPrintable(token));
            QVERIFY2(!tokens.contains(token), qPrintable(token));
            tokens << token;
            // parseReplyStatus must give back exactly the outcome, code included.
            QCOMPARE(parseReplyStatus(token), outcome);
        }
    }

    void tokens_data() {
        QTest::addColumn<ReplyStatus>("status");
        // The code is held as an int and narrowed to quint8 when the outcome is built.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("token");
        QTest::newRow("ok") << ReplyStatus::Ok << 0 << "ok";
        QTest::newRow("no reply") << ReplyStatus::NoReply << 0 << "no-reply";
        QTest::newRow("crc") << ReplyStatus::CrcWrong << 0 << "crc";
        // The exception code is written as two upper-case hex digits, with a leading zero where
        // needed.
        QTest::newRow("exception 02") << ReplyStatus::Exception << 2 << "exception-02";
        // 0x0A stays an Exception here because the token is made from the outcome. Only
        // replyOutcomeOf, checked in ofVerdict, turns gateway codes into gateway statuses.
        QTest::newRow("exception 0A, a gateway's") << ReplyStatus::Exception << 0x0A << "exception-0A";
        QTest::newRow("port lost") << ReplyStatus::PortLost << 0 << "port-lost";
        QTest::newRow("gateway, no path") << ReplyStatus::GatewayNoPath << 0 << "gateway-no-path";
        QTest::newRow("gateway, no reply") << ReplyStatus::GatewayNoReply << 0 << "gateway-no-reply";
    }
    void tokens() {
        QFETCH(ReplyStatus, status);
        QFETCH(int, code);
        QFETCH(QString, token);
        QCOMPARE(replyStatusToken(ReplyOutcome{status, quint8(code)}), token);
    }

    // Recordings written before the one vocabulary still open; the address that answered, which
    // the older spelling carries in hex, is read too.
    void oldSpellings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("answered"); // -1: none carried
        QTest::newRow("no reply") << "no reply" << ReplyStatus::NoReply << 0 << -1;
        QTest::newRow("crc error") << "crc error" << ReplyStatus::CrcWrong << 0 << -1;
        QTest::newRow("exception 02") << "exception 02" << ReplyStatus::Exception << 2 << -1;
        // The old spelling accepts lower-case hex, so "ff" gives 0xFF.
        QTest::newRow("exception ff") << "exception ff" << ReplyStatus::Exception << 0xFF << -1;
        QTest::newRow("cut short") << "cut short" << ReplyStatus::CutShort << 0 << -1;
        QTest::newRow("too long") << "too long" << ReplyStatus::TooLong << 0 << -1;
        // The answering address is not part of the ReplyOutcome, whose code stays 0. Only
        // replyAddressOfOldSpelling returns it.
        QTest::newRow("other address 05") << "other address 05" << ReplyStatus::OtherAddress << 0 << 5;
        QTest::newRow("other address 1A") << "other address 1A" << ReplyStatus::OtherAddress << 0 << 0x1A;
        QTest::newRow("other function") << "other function" << ReplyStatus::OtherFunction << 0 << -1;
    }
    void oldSpellings() {
        QFETCH(QString, text);
        QFETCH(ReplyStatus, status);
        QFETCH(int, code);
        QFETCH(int, answered);
        QCOMPARE(parseReplyStatus(text), (ReplyOutcome{status, quint8(code)}));
        const std::optional<quint8> address = replyAddressOfOldSpelling(text);
        // When no address is carried, it is mapped to -1 to match the answered column.
        QCOMPARE(address ? int(*address) : -1, answered);
    }

    // Parsing is exact: case-sensitive, exactly two hex digits after "exception-", and no
    // surrounding blanks.
    void notStatuses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("upper case") << "OK";
        QTest::newRow("exception without code") << "exception-";
        // Three digits are refused even though their value, 2, would fit in a byte.
        QTest::newRow("exception, three digits") << "exception-002";
        QTest::newRow("exception, no hex") << "exception-0x";
        QTest::newRow("exception, a sign") << "exception-+2";
        // "other address" is refused when its hex address is missing.
        QTest::newRow("other address without one") << "other address ";
        QTest::newRow("trailing blank") << "crc ";
    }
    void notStatuses() {
        QFETCH(QString, text);
        QCOMPARE(parseReplyStatus(text), std::nullopt);
    }

    void ofVerdict() {
        // A default verdict maps to a default outcome.
        QCOMPARE(replyOutcomeOf(ReplyVerdict{}), ReplyOutcome{});
        QCOMPARE(replyOutcomeOf(ReplyVerdict{ReplyFault::Exception, 0x04}),
                 (ReplyOutcome{ReplyStatus::Exception, 0x04}));
        // A fault that carries no code gives an outcome with the same status and the default code.
        QCOMPARE(replyOutcomeOf(ReplyVerdict{ReplyFault::CutShort, 0}), ReplyOutcome{ReplyStatus::CutShort});
        // A gateway's exceptions speak of the module behind it, not for it.
        QCOMPARE(replyOutcomeOf(ReplyVerdict{ReplyFault::Exception, 0x0A}),
                 ReplyOutcome{ReplyStatus::GatewayNoPath});
        // The gateway codes 0x0A and 0x0B become GatewayNoPath and GatewayNoReply, and the code
        // itself is dropped.
        QCOMPARE(replyOutcomeOf(ReplyVerdict{ReplyFault::Exception, 0x0B}),
                 ReplyOutcome{ReplyStatus::GatewayNoReply});
    }
};

QTEST_APPLESS_MAIN(TestReplyStatus)
#include "tst_reply_status.moc"
