// SPDX-License-Identifier: GPL-3.0-or-later
// The module client on a scripted link (framing, timeouts, retries, faults) and on the simulator.

#include "client/module_client.h"
#include "client_answers.h"
#include "fake_serial_link.h"
#include "link/serial_transport.h"
#include "module/crc16.h"
#include "module/protocol.h"
#include "test_bytes.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ClientError)

namespace {

QByteArray frame(const char* body) {
    return withModbusCrc(hexBytes(body));
}

const QByteArray kReadThree = hexBytes("01 03 00 00 00 03 05 CB");
const QByteArray kThreeWords = frame("01 03 06 09 C4 FF 38 FF FF");
const QList<quint16> kWords{0x09C4, 0xFF38, 0xFFFF};

// A link the test answers for the module: open at 19200 baud.
struct ScriptedLine {
    FakeSerialLink link;
    SerialTransport transport{link};
    ModuleClient client{transport, 19200};
    ScriptedLine() {
        link.setSettings(QStringLiteral("19200,N,8,1"));
        link.setPortOpen(true);
    }
    // Waits for the n-th frame to be written.
    bool written(int n) {
        return QTest::qWaitFor([&] { return link.frames.size() >= n; }, 5000);
    }
};

// A noisy line: a byte every `everyMs`. With `pausesForReplies` the noise stops from a request
// until its reply is through, so replies come whole between the noise, and the module answers
// every request unless `moduleAnswers` is off; without it, the module answers the first request
// only and after that reply the noise never stops.
class NoisyLink : public FakeSerialLink {
public:
    int everyMs = 5;
    bool pausesForReplies = true;
    bool moduleAnswers = true;

    NoisyLink() {
        QObject::connect(&noise_, &QTimer::timeout, this, [this] { deliver(QByteArray(1, char(0xA5))); });
    }
    void startNoise() { noise_.start(everyMs); }
    bool output(const QByteArray& bytes) override {
        if (!FakeSerialLink::output(bytes))
            return false;
        if (pausesForReplies)
            noise_.stop();
        if (moduleAnswers && (pausesForReplies || frames.size() == 1))
            QTimer::singleShot(1, this, [this] {
                deliver(kThreeWords);
                startNoise();
            });
        else
            startNoise();
        return true;
    }

private:
    QTimer noise_;
};

} // namespace

class TestModuleClient : public QObject {
    Q_OBJECT

private slots:
    // The reply as it arrives, piece by piece with pauses between (ms), and what the call makes of it.
    void framing_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QByteArray>("late"); // arrives once the call has been answered
        QTest::addColumn<QString>("outcome");

        const QByteArray good = kThreeWords;
        const QByteArray none;
        QTest::newRow("whole") << QList<QByteArray>{good} << 0 << none << "None";
        QList<QByteArray> bytes;
        for (const char c : good)
            bytes << QByteArray(1, c);
        QTest::newRow("byte by byte") << bytes << 0 << none << "None";
        // An adapter's latency inside a reply is no end of it.
        QTest::newRow("a short pause inside")
            << QList<QByteArray>{good.first(4), good.sliced(4)} << 2 << none << "None";
        QTest::newRow("followed by stray bytes")
            << QList<QByteArray>{good + hexBytes("00 01")} << 0 << none << "None";
        // The rest, after a silence that ended the reply, must not be taken for the next one.
        QTest::newRow("a long pause cuts it")
            << QList<QByteArray>{good.first(6)} << 0 << good.sliced(6) << "CutShort";
        QTest::newRow("cut") << QList<QByteArray>{good.first(10)} << 0 << none << "CutShort";
        QByteArray flipped = good;
        flipped[4] = char(flipped[4] ^ 0x10);
        QTest::newRow("a bit flipped") << QList<QByteArray>{flipped} << 0 << none << "CrcWrong";
        QTest::newRow("another module")
            << QList<QByteArray>{frame("02 03 06 09 C4 FF 38 FF FF")} << 0 << none << "OtherAddress";
        QTest::newRow("exception") << QList<QByteArray>{frame("01 83 02")} << 0 << none << "Exception";
        QTest::newRow("exception, byte by byte")
            << QList<QByteArray>{frame("01 83 02").first(2), frame("01 83 02").sliced(2)} << 0 << none
            << "Exception";
        // After its first byte the link gathers up to an exception's length, then the rest.
        QTest::newRow("exception after its first byte")
            << QList<QByteArray>{frame("01 83 02").first(1), frame("01 83 02").sliced(1)} << 2 << none
            << "Exception";
        QTest::newRow("split around what the link gathers")
            << QList<QByteArray>{good.first(1), good.sliced(1, 2), good.sliced(3, 5), good.sliced(8)} << 2
            << none << "None";
        // Bytes held below the count the link was asked for are part of what came.
        QTest::newRow("cut below what the link gathers")
            << QList<QByteArray>{good.first(1), good.sliced(1, 2)} << 2 << none << "CutShort";
        QTest::newRow("cut below the rest it gathers")
            << QList<QByteArray>{good.first(1), good.sliced(1, 4), good.sliced(5, 3)} << 2 << none
            << "CutShort";
        QTest::newRow("nothing") << QList<QByteArray>{} << 0 << none << "Timeout";
    }
    void framing() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, pauseMs);
        QFETCH(QByteArray, late);
        QFETCH(QString, outcome);

        ScriptedLine line;
        Answered<QList<quint16>> first;
        Answered<QList<quint16>> second;
        line.client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, {},
                                  [&](const ClientAnswer<QList<quint16>>& answer) {
                                      first.answer = answer;
                                      if (!late.isEmpty())
                                          line.link.deliver(late);
                                  });
        line.client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, {}, second.done());
        QVERIFY(line.written(1));
        QCOMPARE(line.link.frames.first(), kReadThree);
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                QTest::qWait(pauseMs);
            line.link.deliver(pieces[i]);
        }
        QTRY_VERIFY(first.answer.has_value());
        QCOMPARE(outcomeOf(*first.answer), outcome);
        // The reply is every byte that came of it, none held back, none after it.
        const QByteArray came = pieces.join();
        QCOMPARE(first.answer->reply,
                 came.first(std::min<qsizetype>(came.size(), outcome == "Exception" ? 5 : 11)));
        if (outcome == "None")
            QCOMPARE(*first.answer->value, kWords);
        else
            QVERIFY(!first.answer->value);
        if (outcome == "Exception")
            QCOMPARE(int(first.answer->verdict.exceptionCode), 2);

        // The next call goes out once the line is quiet, and its reply is its own.
        QVERIFY(line.written(2));
        line.link.deliver(kThreeWords);
        QTRY_VERIFY(second.answer.has_value());
        QCOMPARE(outcomeOf(*second.answer), QStringLiteral("None"));
        QCOMPARE(*second.answer->value, kWords);
    }

    // Asked again after a timeout or a spoilt reply, up to the retries; an exception is an answer.
    void retries_data() {
        QTest::addColumn<QList<QByteArray>>("replies"); // one per try; empty: none comes
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("attempts");

        QByteArray bad = kThreeWords;
        bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
        QTest::newRow("no reply, then one") << QList<QByteArray>{{}, kThreeWords} << 2 << "None" << 2;
        QTest::newRow("CRC wrong twice, then good")
            << QList<QByteArray>{bad, bad, kThreeWords} << 2 << "None" << 3;
        QTest::newRow("retries run out") << QList<QByteArray>{{}, {}} << 1 << "Timeout" << 2;
        QTest::newRow("no retries") << QList<QByteArray>{bad} << 0 << "CrcWrong" << 1;
        QTest::newRow("an exception is not asked again")
            << QList<QByteArray>{frame("01 83 02")} << 3 << "Exception" << 1;
        // However the system hands the bytes over: stray ones in the same read make it no less.
        QTest::newRow("an exception with stray bytes behind it in one read")
            << QList<QByteArray>{frame("01 83 02") + hexBytes("00 01")} << 3 << "Exception" << 1;
    }
    void retries() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, retries);
        QFETCH(QString, outcome);
        QFETCH(int, attempts);

        ScriptedLine line;
        Answered<QList<quint16>> call;
        line.client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, {30ms, retries}, call.done());
        for (int i = 0; i < replies.size() && !call.answer; ++i) {
            QVERIFY(line.written(i + 1));
            if (!replies[i].isEmpty())
                line.link.deliver(replies[i]);
            QVERIFY(QTest::qWaitFor(
                [&] { return call.answer.has_value() || line.link.frames.size() > i + 1; }, 5000));
        }
        QTRY_VERIFY(call.answer.has_value());
        QCOMPARE(outcomeOf(*call.answer), outcome);
        QCOMPARE(call.answer->attempts, attempts);
        QCOMPARE(line.link.frames.size(), attempts);
        for (const QByteArray& written : line.link.frames)
            QCOMPARE(written, kReadThree);
    }

    // Whatever the line carries, every call ends within its bound: the wait for a quiet line has a
    // ceiling, and a try sent into a line that never fell quiet ends as LineBusy unless a good
    // reply came.
    void noisyLine_data() {
        QTest::addColumn<bool>("pausesForReplies");
        QTest::addColumn<bool>("moduleAnswers");
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("first"); // empty: any
        QTest::addColumn<QString>("later");
        for (const int retries : {0, 2}) {
            const QString tries = QStringLiteral(", %1 retries").arg(retries);
            QTest::newRow(qPrintable("noise every 5 ms, replies clear" + tries))
                << true << true << 5 << retries << "None"
                << "None";
            // The first call goes out at once: nothing has told the client of the noise yet.
            QTest::newRow(qPrintable("noise every 5 ms, nobody answers" + tries))
                << true << false << 5 << retries << ""
                << "LineBusy";
            QTest::newRow(qPrintable("a good reply followed by endless bytes" + tries))
                << false << true << 1 << retries << "None"
                << "LineBusy";
        }
    }
    void noisyLine() {
        QFETCH(bool, pausesForReplies);
        QFETCH(bool, moduleAnswers);
        QFETCH(int, everyMs);
        QFETCH(int, retries);
        QFETCH(QString, first);
        QFETCH(QString, later);

        NoisyLink link;
        link.everyMs = everyMs;
        link.pausesForReplies = pausesForReplies;
        link.moduleAnswers = moduleAnswers;
        link.setSettings(QStringLiteral("19200,N,8,1"));
        link.setPortOpen(true);
        if (pausesForReplies)
            link.startNoise();
        SerialTransport transport(link);
        ModuleClient client(transport, 19200);
        const CallOptions options{30ms, retries};
        const RegisterReadRequest request{1, kFunctionReadHoldingRegisters, 0, 3};
        // Each try: the quiet wait at its ceiling, then the timeout; and a second for a slow machine.
        const auto bound = (retries + 1) * (client.quietCeiling(request, options) + 30ms) + 1000ms;

        for (int call = 0; call < 4; ++call) {
            Answered<QList<quint16>> answered;
            QElapsedTimer clock;
            clock.start();
            client.readRegisters(1, kFunctionReadHoldingRegisters, 0, 3, options, answered.done());
            QTRY_VERIFY_WITH_TIMEOUT(answered.answer.has_value(), int(bound.count()));
            const ClientAnswer<QList<quint16>>& answer = *answered.answer;
            QVERIFY2(clock.elapsed() <= bound.count(), qPrintable(QString::number(clock.elapsed())));
            QVERIFY(answer.attempts >= 1 && answer.attempts <= retries + 1);
            if (answer.ok())
                QCOMPARE(*answer.value, kWords);
            else
                QVERIFY(!answer.value);
            const QString expected = call == 0 ? first : later;
            if (!expected.isEmpty())
                QCOMPARE(outcomeOf(answer), expected);
            if (expected == "LineBusy")
                QCOMPARE(answer.attempts, retries + 1);
        }
    }

    // Cancelled while it waits for a noisy line to fall quiet: answered at once, and the next
    // call is bounded as ever.
    void cancelOnNoisyLine() {
        NoisyLink link;
        link.moduleAnswers = false;
        link.setSettings(QStringLiteral("19200,N,8,1"));
        link.setPortOpen(true);
        link.startNoise();
        SerialTransport transport(link);
        ModuleClient client(transport, 19200);
        const CallOptions options{30ms, 0};
        Answered<int> first;
        client.countSensors(options, first.done());
        QTRY_VERIFY_WITH_TIMEOUT(first.answer.has_value(), 2000);
        Answered<int> waiting;
        Answered<int> queued;
        client.countSensors(options, waiting.done());
        client.countSensors(options, queued.done());
        QTest::qWait(10);
        QVERIFY(!waiting.answer);
        client.cancelAll();
        QVERIFY(waiting.answer && queued.answer);
        QCOMPARE(waiting.answer->error, ClientError::Cancelled);
        QCOMPARE(queued.answer->error, ClientError::Cancelled);
        Answered<int> after;
        client.countSensors(options, after.done());
        QTRY_VERIFY_WITH_TIMEOUT(after.answer.has_value(), 2000);
        QCOMPARE(after.answer->error, ClientError::LineBusy);
    }

    void closedLink() {
        FakeSerialLink link;
        SerialTransport transport(link);
        ModuleClient client(transport, 19200);
        Answered<int> call;
        client.countSensors({}, call.done());
        // Never answered from inside the call.
        QVERIFY(!call.answer);
        QTRY_VERIFY(call.answer.has_value());
        QCOMPARE(call.answer->error, ClientError::NotOpen);
        QVERIFY(link.frames.isEmpty());
    }

    // What the link says while a call waits: the port lost, or failing while it stays open.
    void linkEvents_data() {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<int>("event");
        QTest::addColumn<ClientError>("error");
        QTest::newRow("lost") << true << SerialLink::kEventLinkLost << ClientError::LinkLost;
        QTest::newRow("failing") << false << SerialLink::kEventPortFailing << ClientError::PortError;
    }
    void linkEvents() {
        QFETCH(bool, lost);
        QFETCH(int, event);
        QFETCH(ClientError, error);
        ScriptedLine line;
        Answered<quint8> call;
        line.client.readAddress({}, call.done());
        QVERIFY(line.written(1));
        if (lost)
            line.link.setPortOpen(false);
        line.link.raise(event);
        QTRY_VERIFY(call.answer.has_value());
        QCOMPARE(call.answer->error, error);
        // The port kept, the next call goes out.
        if (!lost) {
            Answered<quint8> next;
            line.client.readAddress({}, next.done());
            QVERIFY(line.written(2));
        }
    }

    void cancelAll() {
        ScriptedLine line;
        Answered<int> first;
        Answered<int> second;
        line.client.countSensors({}, first.done());
        line.client.countSensors({}, second.done());
        QVERIFY(line.written(1));
        line.client.cancelAll();
        QCOMPARE(first.answer->error, ClientError::Cancelled);
        QCOMPARE(second.answer->error, ClientError::Cancelled);
        QCOMPARE(line.client.pending(), 0);
    }

    // The default timeout is the request's and the reply's line time plus the adapter's margin.
    void defaultTimeout_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ms");
        // (8 + 3.5 + 53) characters of 11 bits at 19200 baud: 37 ms, and 50 ms for the adapter.
        QTest::newRow("24 registers at 19200") << 19200 << 24 << 87;
        QTest::newRow("24 registers at 9600") << 9600 << 24 << 124;
        QTest::newRow("one register at 115200") << 115200 << 1 << 52;
    }
    void defaultTimeout() {
        QFETCH(int, baud);
        QFETCH(int, count);
        QFETCH(int, ms);
        FakeSerialLink link;
        SerialTransport transport(link);
        ModuleClient client(transport, baud);
        QCOMPARE(
            client.defaultTimeout(RegisterReadRequest{1, kFunctionReadHoldingRegisters, 0, quint16(count)})
                .count(),
            ms);
    }
};

QTEST_GUILESS_MAIN(TestModuleClient)
#include "tst_module_client.moc"
