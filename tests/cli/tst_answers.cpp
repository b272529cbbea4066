// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/answers.h"
#include "module/requests.h"

#include <QTest>

// What kr7300d makes of the client's answers: the status token, its detail, the exit status;
// and which failures it takes for several modules answering a broadcast at once.
class TestAnswers : public QObject {
    Q_OBJECT

private slots:
    // error and fault are enum values held as int; reply is the raw reply bytes; exit is the code
    // the severity must map to.
    void statuses_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("exit");
        const QString reason = QStringLiteral("Input/output error");
        // Exit codes here: 0 for ok, 4 for no reply, 5 for any bad reply, 3 for port faults and
        // cancelling.
        QTest::newRow("ok") << int(ClientError::None) << -1 << QByteArray() << "ok"
                            << "" << 0;
        QTest::newRow("no reply") << int(ClientError::Timeout) << -1 << QByteArray() << "no-reply"
                                  << "" << 4;
        QTest::newRow("crc") << int(ClientError::BadReply) << int(ReplyFault::CrcWrong)
                             << QByteArray("\x01\x03") << "crc"
                             << "" << 5;
        QTest::newRow("too long") << int(ClientError::BadReply) << int(ReplyFault::TooLong) << QByteArray()
                                  << "too-long"
                                  << "" << 5;
        // The address that answered instead, in decimal, beside the token.
        QTest::newRow("other address") << int(ClientError::BadReply) << int(ReplyFault::OtherAddress)
                                       << QByteArray("\x0C\x03\x02", 3) << "other-address"
                                       << "12" << 5;
        QTest::newRow("exception") << int(ClientError::BadReply) << int(ReplyFault::Exception)
                                   << QByteArray("\x01\x83\x02", 3) << "exception-02"
                                   << "" << 5;
        // The link closes a lost port once and keeps its reason: the next request finds it closed.
        QTest::newRow("found closed after a loss")
            << int(ClientError::NotOpen) << -1 << QByteArray() << "port-lost" << reason << 3;
        // Same NotOpen error as the row above, but statuses passes no reason for it, so the status
        // becomes not-open instead of port-lost.
        QTest::newRow("never open") << int(ClientError::NotOpen) << -1 << QByteArray() << "not-open"
                                    << "" << 3;
        QTest::newRow("write failed")
            << int(ClientError::WriteFailed) << -1 << QByteArray() << "write-failed" << reason << 3;
        QTest::newRow("port lost") << int(ClientError::LinkLost) << -1 << QByteArray() << "port-lost"
                                   << reason << 3;
        QTest::newRow("cancelled") << int(ClientError::Cancelled) << -1 << QByteArray() << "cancelled"
                                   << "" << 3;
    }
    void statuses() {
        QFETCH(int, error);
        QFETCH(int, fault);
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(int, exit);
        // Builds the client answer by hand: a value only for success, a verdict only when a fault
        // is given, with code 2 only for Exception.
        ClientAnswer<ModuleReply> answer;
        answer.error = ClientError(error);
        if (answer.error == ClientError::None)
            answer.value = RegisterReply{};
        if (fault >= 0)
            answer.verdict = {ReplyFault(fault), quint8(fault == int(ReplyFault::Exception) ? 2 : 0)};
        answer.reply = reply;
        // Only the not-open row gets an empty reason; every other row gets the fixed reason, which
        // only some statuses copy into detail.
        const Answer made =
            answerOf(answer, status == u"not-open" ? QString() : QStringLiteral("Input/output error"));
        QCOMPARE(made.status(), status);
        QCOMPARE(made.detail, detail);
        QCOMPARE(exitCode(made.severity), exit);
        // The severity must equal what exitStatusOf gives for the outcome's status, so both routes
        // to an exit status agree.
        QCOMPARE(made.severity, exitStatusOf(made.outcome.status));
        QCOMPARE(made.ok(), status == u"ok");
    }

    // Every module answers a broadcast: a garbled answer to one is taken for two at once; a
    // garbled answer from the module asked, or a refusal, is not.
    void garbledBroadcasts_data() {
        // broadcast picks SensorSearchRequest, else IdentifyRequest{1, 3}; several is whether
        // garbledBroadcast should see answers from more than one module.
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("several");
        QTest::newRow("broadcast, crc") << true << int(ReplyFault::CrcWrong) << true;
        QTest::newRow("broadcast, cut short") << true << int(ReplyFault::CutShort) << true;
        QTest::newRow("broadcast, too long") << true << int(ReplyFault::TooLong) << true;
        // Exception and Malformed are not taken for a collision, even for a broadcast.
        QTest::newRow("broadcast, exception") << true << int(ReplyFault::Exception) << false;
        QTest::newRow("broadcast, malformed") << true << int(ReplyFault::Malformed) << false;
        // The same CRC fault on a request to one module is not a collision.
        QTest::newRow("one module, crc") << false << int(ReplyFault::CrcWrong) << false;
    }
    void garbledBroadcasts() {
        QFETCH(bool, broadcast);
        QFETCH(int, fault);
        QFETCH(bool, several);
        ClientAnswer<ModuleReply> answer;
        answer.error = ClientError::BadReply;
        // The exception code 2 is set for every fault, so only the fault kind and the request vary
        // between rows.
        answer.verdict = {ReplyFault(fault), 2};
        const ModuleRequest request =
            broadcast ? ModuleRequest{SensorSearchRequest{}} : ModuleRequest{IdentifyRequest{1, 3}};
        // The reason is left empty, since only the fault and the request are varied.
        QCOMPARE(garbledBroadcast(request, answerOf(answer, {})), several);
        // Silence is no collision.
        ClientAnswer<ModuleReply> silence;
        silence.error = ClientError::Timeout;
        QVERIFY(!garbledBroadcast(request, answerOf(silence, {})));
    }
};

QTEST_GUILESS_MAIN(TestAnswers)
#include "tst_answers.moc"
