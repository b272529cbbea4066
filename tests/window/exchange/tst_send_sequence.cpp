// SPDX-License-Identifier: GPL-3.0-or-later
// The one send sequence, as the module and the engineer see it: what goes on the wire, what was
// waiting before, when the reply event comes, what txtCommand and the status picture show, and
// which feature gets the reply. Watchers beside the window hear of the discard before the input
// goes and of the frame once it is written.

#include "exchange/exchange_tap.h"
#include "exchange/reception.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "test_bytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

Q_DECLARE_METATYPE(RequestFrame)

namespace {

struct Window {
    Form form;
    FakeSerialLink link;
    ExchangeTap tap;
    SendSequence sendSequence{form, link};
    Reception reception{form, link, sendSequence};
    QList<QPair<int, QByteArray>> handled; // (CmdMode, reply) as each feature's handler got it

    explicit Window(bool open) {
        sendSequence.setTap(&tap);
        if (open)
            link.setPortOpen(true);
        for (qint16 mode : {CmdModeRegisterRead, CmdModeIdentify, CmdModeSerialNumberRead, CmdModeAddress,
                            CmdModeSensorSearch, CmdModeSerialNumberWrite})
            reception.setHandler(mode, [this, mode](const QByteArray& reply) {
                handled.append({mode, reply});
            });
        // The watcher's view goes into the link's record, so one list shows the order of both;
        // what it could still look at is recorded with the discard.
        QObject::connect(&tap, &ExchangeTap::inputDiscarding, &tap,
                         [this] { link.writes << "tap: discarding " + hexTexts({link.waiting}).join(""); });
        QObject::connect(&tap, &ExchangeTap::requestWritten, &tap, [this](const RequestFrame& frame) {
            link.writes << QString("tap: written %1 ").arg(frame.cmdMode) + hexTexts({frame.bytes}).join("");
        });
        // Left over from an earlier exchange: a late reply's bytes and an echo.
        link.waiting = hexBytes("01 03 06 09");
        link.setRThreshold(7);
        form.txtCommand->setText("previous");
        form.bringToFront(open ? form.imgNotConnected : form.imgConnected);
        link.clearRecord();
    }
};

} // namespace

class TestSendSequence : public QObject {
    Q_OBJECT

private slots:
    void sends_data() {
        QTest::addColumn<RequestFrame>("frame");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("echo");

        QTest::newRow("register read") << registerReadFrame(1, 3, 0, 3) << "01 03 00 00 00 03 05 CB"
                                       << "01 03 00 00 00 03 05 CB ";
        QTest::newRow("identify, its own digit rule") << identifyFrame(10, 10) << "0A 22 01 0A 00 04 D8 8B"
                                                      << "A 22 01 A 00 04 D8 8B ";
        QTest::newRow("serial-number read") << serialNumberReadFrame(2, 1) << "02 23 01 01 00 08 95 C4"
                                            << "02 23 01 01 00 08 95 C4 ";
        QTest::newRow("address read") << addressReadFrame() << "FA 25 02 00 00 01 99 FE"
                                      << "FA 25 02 00 00 01 99 FE ";
        QTest::newRow("address change") << addressChangeFrame(1, 5) << "01 06 0B 00 00 05 4B ED"
                                        << "01 06 0B 00 00 05 4B ED ";
        QTest::newRow("sensor search, ninth byte not echoed")
            << sensorSearchFrame() << "FA 25 05 01 00 02 89 4B 00"
            << "FA 25 05 01 00 02 89 4B ";
        QTest::newRow("serial-number write") << serialNumberWriteFrame(2, 1, {0x28, 0, 0, 0, 0, 0, 0, 0})
                                             << "02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC"
                                             << "02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC ";
    }
    // With the port open: what waited is gone and the event armed before the frame goes out; the
    // reply of the frame's threshold reaches the feature of that request, nothing before it.
    void sends() {
        QFETCH(RequestFrame, frame);
        QFETCH(QString, wire);
        QFETCH(QString, echo);

        Window window(true);
        window.sendSequence.send(frame);

        QCOMPARE(window.link.writes,
                 (QStringList{"tap: discarding 01 03 06 09", "InBufferCount=0", "RThreshold=0",
                              QString("RThreshold=%1").arg(frame.threshold), "Output=" + wire,
                              QString("tap: written %1 ").arg(frame.cmdMode) + wire}));
        QCOMPARE(window.form.txtCommand->text(), echo);
        QCOMPARE(window.form.frontStatusImage(), window.form.imgConnected);

        const QByteArray reply(frame.threshold - 1, '\x11');
        window.link.deliver(reply);
        QVERIFY(window.handled.isEmpty());
        window.link.deliver("\x22");
        QCOMPARE(window.handled.size(), 1);
        QCOMPARE(window.handled.first().first, int(frame.cmdMode));
        QCOMPARE(window.handled.first().second, reply + "\x22");
    }

    // With the port closed nothing is written and no watcher hears of a frame; the echo still
    // shows the request and the picture says the port is not open.
    void portClosed() {
        Window window(false);
        window.sendSequence.send(identifyFrame(2, 10));
        QVERIFY(window.link.frames.isEmpty());
        QVERIFY(window.link.writes.filter("written").isEmpty());
        QCOMPARE(window.form.txtCommand->text(), QStringLiteral("02 22 01 A 00 04 D9 C3 "));
        QCOMPARE(window.form.frontStatusImage(), window.form.imgNotConnected);
        QCOMPARE(window.link.rThreshold(), 13);
        QCOMPARE(window.sendSequence.cmdMode(), qint16(CmdModeIdentify));
    }

    // The register read shows "waiting for a reply" from before the write until the reply.
    void pendingPicture() {
        Window window(true);
        window.sendSequence.send(registerReadFrame(1, 3, 0, 3), SendSequence::Picture::Pending);
        QCOMPARE(hexTexts(window.link.frames), QStringList{"01 03 00 00 00 03 05 CB"});
        QCOMPARE(window.form.frontStatusImage(), window.form.ImgYellow);
        window.link.deliver(QByteArray(11, '\0'));
        QCOMPARE(window.form.frontStatusImage(), window.form.imgConnected);
    }

    // Whoever listens to the discard may make the line raise its receive event (a look at the
    // real port once did): the bytes go with the discard, neither handled nor counted, and the
    // reply to the request now out is the window's as always.
    void noReplyHandledWhileInputIsDiscarded() {
        Window window(true);
        window.sendSequence.expectReply(CmdModeRegisterRead);
        QObject::connect(&window.tap, &ExchangeTap::inputDiscarding, &window.tap,
                         [&window] { window.link.deliver(hexBytes("C4 FF 38")); });
        window.sendSequence.send(addressReadFrame());
        QVERIFY(window.handled.isEmpty());
        QCOMPARE(window.form.state.EventCount, 0);
        QCOMPARE(window.form.txtState->toPlainText(), QString());
        QCOMPARE(window.link.waiting, QByteArray());

        window.link.deliver(hexBytes("01 25 02 01 00 00"));
        QCOMPARE(window.handled.size(), 1);
        QCOMPARE(window.handled.first().first, int(CmdModeAddress));
        QCOMPARE(window.form.state.EventCount, 1);
    }

    // The serial-number write's preparation, which may end there: the link as start-up leaves
    // it, nothing waiting in either direction, no reply event armed, nothing written.
    void resetLink() {
        Window window(true);
        window.sendSequence.resetLink();
        QCOMPARE(window.link.writes.first(), QStringLiteral("tap: discarding 01 03 06 09"));
        QVERIFY(window.link.writes.contains("OutBufferCount=0"));
        QVERIFY(window.link.waiting.isEmpty());
        QCOMPARE(window.link.rThreshold(), 0);
        window.link.deliver(QByteArray(20, '\x01'));
        QVERIFY(window.handled.isEmpty());
        QVERIFY(window.link.frames.isEmpty());
        QCOMPARE(window.form.txtCommand->text(), QStringLiteral("previous"));
    }
};

QTEST_MAIN(TestSendSequence)
#include "tst_send_sequence.moc"
