// SPDX-License-Identifier: GPL-3.0-or-later
// The window's last exchange as the tap tells it: the request as the feature built it, what the
// window read and what waited behind, judged by the module library once: at a reply, at its
// deadline or at the next request's discard; over once the next request discards what waits.

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "fake_serial_link.h"
#include "module/line_time.h"
#include "module/replies.h"
#include "test_bytes.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(RequestFrame)
Q_DECLARE_METATYPE(std::optional<ReplyOutcome>)
Q_DECLARE_METATYPE(ReplyOutcome)

namespace {

struct Rig {
    ExchangeTap tap;
    FakeSerialLink link;
    ExchangeTracker tracker{tap, link};
    Rig() { link.setPortOpen(true); }
    const LastExchange& last() const { return *tracker.last(); }
};

const QByteArray kGoodRegisters = buildReply(RegisterReply{1, kFunctionReadHoldingRegisters, {0x09C4}});

} // namespace

class TestExchangeTracker : public QObject {
    Q_OBJECT

private slots:
    void judgement_data() {
        QTest::addColumn<RequestFrame>("request");
        QTest::addColumn<QByteArray>("read");    // by the window
        QTest::addColumn<QByteArray>("waiting"); // behind it, seen by a look
        QTest::addColumn<std::optional<ReplyOutcome>>("outcome");
        QTest::addColumn<bool>("awaited");
        QTest::addColumn<qint64>("late"); // bytes after the judgement

        const RequestFrame registers = registerReadFrame(1, 3, 0, 1);
        QTest::newRow("silence") << registers << QByteArray() << QByteArray()
                                 << std::optional(ReplyOutcome{ReplyStatus::NoReply}) << true << qint64(0);
        QTest::newRow("good") << registers << kGoodRegisters << QByteArray()
                              << std::optional(ReplyOutcome{ReplyStatus::Ok}) << false << qint64(0);
        // Judged whole at the window's read: a byte after it is counted, not judged.
        QTest::newRow("stray byte behind a good reply")
            << registers << kGoodRegisters << QByteArray(1, '\0')
            << std::optional(ReplyOutcome{ReplyStatus::Ok}) << false << qint64(1);
        QTest::newRow("too long at the window's read")
            << registers << kGoodRegisters + QByteArray(1, '\0') << QByteArray()
            << std::optional(ReplyOutcome{ReplyStatus::TooLong}) << false << qint64(0);
        QTest::newRow("exception waiting, short of the threshold")
            << registers << QByteArray() << buildExceptionReply(1, 3, kExceptionIllegalDataAddress)
            << std::optional(ReplyOutcome{ReplyStatus::Exception, kExceptionIllegalDataAddress}) << false
            << qint64(0);
        // The window reads a serial number at 11 of its 13 bytes.
        const QByteArray serial =
            buildReply(SerialNumberReply{1, kFunctionSerialNumberRead, {0x28, 1, 2, 3, 4, 5, 6, 7}});
        QTest::newRow("read short, the rest not yet there")
            << serialNumberReadFrame(1, 1) << serial.first(11) << QByteArray()
            << std::optional(ReplyOutcome{ReplyStatus::CutShort}) << true << qint64(0);
        QTest::newRow("read short, the rest waiting")
            << serialNumberReadFrame(1, 1) << serial.first(11) << serial.sliced(11)
            << std::optional(ReplyOutcome{ReplyStatus::Ok}) << false << qint64(0);
        // Nine bytes go out; the module reads eight.
        QTest::newRow("sensor search")
            << sensorSearchFrame() << buildReply(SensorCountReply{1, 3}) << QByteArray()
            << std::optional(ReplyOutcome{ReplyStatus::Ok}) << false << qint64(0);
        const RequestFrame unknown = registerReadFrame(1, 0x10, 0, 1);
        QTest::newRow("function the module lacks, refused")
            << unknown << buildExceptionReply(1, 0x10, kExceptionIllegalFunction) << QByteArray()
            << std::optional(ReplyOutcome{ReplyStatus::Exception, kExceptionIllegalFunction}) << false
            << qint64(0);
        QTest::newRow("function the module lacks, answered otherwise")
            << unknown << kGoodRegisters << QByteArray() << std::optional<ReplyOutcome>() << false
            << qint64(0);
    }
    void judgement() {
        QFETCH(RequestFrame, request);
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, waiting);
        QFETCH(std::optional<ReplyOutcome>, outcome);
        QFETCH(bool, awaited);
        QFETCH(qint64, late);
        Rig rig;
        emit rig.tap.requestWritten(request);
        if (!read.isEmpty())
            emit rig.tap.replyRead(read);
        rig.link.waiting = waiting;
        rig.tracker.look();

        const LastExchange& last = rig.last();
        QCOMPARE(last.request.bytes, request.bytes);
        QCOMPARE(last.reply(), read + waiting);
        QCOMPARE(last.outcome, outcome);
        QCOMPARE(last.value.has_value(), outcome && outcome->status == ReplyStatus::Ok);
        QCOMPARE(last.awaited(), awaited);
        QCOMPARE(last.lateBytes(), late);
        QCOMPARE(rig.link.waiting, waiting); // looked at, not taken
    }

    // The receive threshold stays armed after a reply: noise on the line keeps adding bytes to
    // the last exchange, which keeps the first of them and counts the rest, judged no more.
    void noiseAfterAReplyIsCountedNotKept() {
        Rig rig;
        emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 1));
        emit rig.tap.replyRead(kGoodRegisters);
        const QByteArray burst(13, '\x5A');
        const int bursts = 1000;
        for (int i = 0; i < bursts; ++i)
            emit rig.tap.replyRead(burst);
        const LastExchange& last = rig.last();
        QCOMPARE(last.read.size(), LastExchange::kKeptBytes);
        QVERIFY(last.read.startsWith(kGoodRegisters));
        QCOMPARE(last.readTotal, kGoodRegisters.size() + bursts * burst.size());
        QCOMPARE(last.particulars().received, int(kGoodRegisters.size()));
        QCOMPARE(last.lateBytes(), bursts * burst.size());
        QCOMPARE(last.outcome, std::optional(ReplyOutcome{ReplyStatus::Ok}));
    }

    // Judged by itself, once, with no next request: a reply the window reads when it reads it,
    // and bytes short of the window's threshold when the link says they came and they are a
    // whole reply (an exception), with no look; anything else with one look when the reply's
    // time on the line and the margin have passed. What comes after changes the judgement no more.
    void judgedOnceByItself_data() {
        QTest::addColumn<QByteArray>("read");    // by the window, at once
        QTest::addColumn<QByteArray>("waiting"); // short of its threshold
        QTest::addColumn<bool>("announced");     // the link says the waiting bytes came
        QTest::addColumn<QByteArray>("late");    // read by the window after the judgement
        QTest::addColumn<ReplyOutcome>("outcome");
        QTest::addColumn<int>("looks");
        const QByteArray exception = buildExceptionReply(1, 3, kExceptionIllegalDataAddress);
        QTest::newRow("good") << kGoodRegisters << QByteArray() << false << QByteArray()
                              << ReplyOutcome{ReplyStatus::Ok} << 0;
        QTest::newRow("exception, arrival announced")
            << QByteArray() << exception << true << QByteArray()
            << ReplyOutcome{ReplyStatus::Exception, kExceptionIllegalDataAddress} << 0;
        QTest::newRow("exception, found at the deadline")
            << QByteArray() << exception << false << QByteArray()
            << ReplyOutcome{ReplyStatus::Exception, kExceptionIllegalDataAddress} << 1;
        QTest::newRow("cut short, arrival announced")
            << QByteArray() << kGoodRegisters.first(4) << true << QByteArray()
            << ReplyOutcome{ReplyStatus::CutShort} << 1;
        QTest::newRow("cut short") << QByteArray() << kGoodRegisters.first(4) << false << QByteArray()
                                   << ReplyOutcome{ReplyStatus::CutShort} << 1;
        QTest::newRow("silence") << QByteArray() << QByteArray() << false << QByteArray()
                                 << ReplyOutcome{ReplyStatus::NoReply} << 1;
        QTest::newRow("late reply") << QByteArray() << QByteArray() << false << kGoodRegisters
                                    << ReplyOutcome{ReplyStatus::NoReply} << 1;
    }
    void judgedOnceByItself() {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, waiting);
        QFETCH(bool, announced);
        QFETCH(QByteArray, late);
        QFETCH(ReplyOutcome, outcome);
        QFETCH(int, looks);
        Rig rig;
        QSignalSpy decided(&rig.tracker, &ExchangeTracker::decided);
        const RequestFrame request = registerReadFrame(1, 3, 0, 1);
        // 9600 baud: 18.5 characters of 11 bits and the margin.
        QCOMPARE(rig.tracker.deadlineMs(request), 22 + qint64(kTimeoutMargin.count()));
        emit rig.tap.requestWritten(request);
        rig.link.setRThreshold(expectedReply(request).length);
        if (announced)
            rig.link.deliver(waiting);
        else
            rig.link.waiting = waiting;
        if (!read.isEmpty())
            emit rig.tap.replyRead(read);
        // What the window read, or a whole reply announced, is judged there and then.
        const bool atOnce = !read.isEmpty() || (announced && looks == 0);
        QCOMPARE(decided.size(), atOnce ? 1 : 0);
        QVERIFY(decided.size() == 1 || decided.wait(5000));
        if (!atOnce)
            QVERIFY2(rig.last().judgedMs >= rig.tracker.deadlineMs(request),
                     qPrintable(QString::number(rig.last().judgedMs)));
        if (!late.isEmpty())
            emit rig.tap.replyRead(late);
        QTest::qWait(int(rig.tracker.deadlineMs(request)));
        QCOMPARE(decided.size(), 1);
        QCOMPARE(rig.link.looks, looks);
        QCOMPARE(rig.last().outcome, std::optional(outcome));
        QCOMPARE(rig.last().lateBytes(), late.size());
        QVERIFY(!rig.last().awaited());
    }

    // The next request's discard ends the exchange with a last look at what waits; what comes
    // after belongs to no request written, and the time stops.
    void endsAtTheDiscard() {
        Rig rig;
        QSignalSpy judged(&rig.tracker, &ExchangeTracker::judged);
        emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 1));
        rig.link.waiting = buildExceptionReply(1, 3, kExceptionDeviceFailure);
        emit rig.tap.inputDiscarding();
        QCOMPARE(judged.size(), 2);
        QVERIFY(rig.last().over);
        QCOMPARE(rig.last().outcome,
                 std::optional(ReplyOutcome{ReplyStatus::Exception, kExceptionDeviceFailure}));
        const qint64 elapsed = rig.last().elapsedMs();

        rig.link.waiting.clear();
        emit rig.tap.inputDiscarding(); // a second discard of the same request changes nothing
        emit rig.tap.replyRead(kGoodRegisters);
        QTest::qWait(20);
        QCOMPARE(judged.size(), 2);
        QCOMPARE(rig.last().read, QByteArray());
        QCOMPARE(rig.last().elapsedMs(), elapsed);
        QVERIFY(!rig.last().awaited());
    }

    // A request written without a discard before it ends the exchange all the same, and the
    // next one is another.
    void writtenWithoutDiscard() {
        Rig rig;
        QList<QPair<quint64, bool>> seen; // (number, over)
        connect(&rig.tracker, &ExchangeTracker::judged, this, [&](const LastExchange& exchange) {
            seen.append({exchange.number, exchange.over});
        });
        emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 1));
        emit rig.tap.requestWritten(addressReadFrame());
        QCOMPARE(seen, (QList<QPair<quint64, bool>>{{1, false}, {1, true}, {2, false}}));
    }

    // A port found closed while the reply is awaited stops the time: nothing is awaited any
    // more, and the silence says so.
    void portClosedWhileAwaited() {
        Rig rig;
        emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 1));
        QVERIFY(rig.last().awaited());
        rig.link.setPortOpen(false);
        rig.tracker.look();
        QVERIFY(rig.last().portGone);
        QVERIFY(!rig.last().awaited());
        QVERIFY(rig.last().particulars().portClosed);
        const qint64 elapsed = rig.last().elapsedMs();
        QTest::qWait(20);
        QCOMPARE(rig.last().elapsedMs(), elapsed);
    }
};

QTEST_MAIN(TestExchangeTracker)
#include "tst_exchange_tracker.moc"
