// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "test_bytes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

const QList<qint16> kHandledModes{1, 2, 3, 5, 6, 8};

// The window after some earlier exchange, with a recording handler for every mode that has one.
struct Window {
    struct Call {
        qint16 mode;
        QByteArray reply;
        QString txtState; // as the handler found them
        QString front;
    };

    Form form;
    FakeSerialLink link;
    SendSequence send{form, link};
    Reception reception{form, link, send};
    QList<Call> calls;

    Window() {
        for (const qint16 mode : kHandledModes)
            reception.setHandler(mode, [this, mode](const QByteArray& reply) {
                calls.append(
                    {mode, reply, form.txtState->toPlainText(), form.frontStatusImage()->objectName()});
            });
        form.txtState->setPlainText(" 99");
        form.bringToFront(form.ImgYellow);
        form.state.EventCount = 41;
        form.lblErrCounter->setText("41");
    }

    // Bytes that have all arrived before the event is handled.
    void receive(const QByteArray& reply) {
        link.waiting = reply;
        link.raise(SerialLink::kEventReceive);
    }
    QString front() const { return form.frontStatusImage()->objectName(); }
};

} // namespace

class TestReception : public QObject {
    Q_OBJECT

private slots:
    // Events of other kinds are counted and change nothing else; waiting bytes stay waiting.
    void otherEvent_data() {
        QTest::addColumn<int>("event");
        QTest::addColumn<qint32>("countBefore");
        QTest::addColumn<QString>("caption");

        QTest::newRow("send") << 1 << 41 << "42";
        QTest::newRow("line change") << 3 << 41 << "42";
        QTest::newRow("error") << 1009 << 0 << "1";
        QTest::newRow("link lost") << int(SerialLink::kEventLinkLost) << 41 << "42";
        QTest::newRow("count at its limit") << 1 << std::numeric_limits<qint32>::max() << "2147483647";
    }
    void otherEvent() {
        QFETCH(int, event);
        QFETCH(qint32, countBefore);
        QFETCH(QString, caption);

        Window window;
        window.form.state.EventCount = countBefore;
        window.send.expectReply(1);
        window.link.waiting = hexBytes("01 03 02 09 C4");
        window.link.raise(event);

        QCOMPARE(window.form.lblErrCounter->text(), caption);
        QCOMPARE(window.form.txtState->toPlainText(), QString(" 99"));
        QCOMPARE(window.front(), QString("ImgYellow"));
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(window.link.writes, QStringList{});
        QCOMPARE(window.link.waiting, hexBytes("01 03 02 09 C4"));
    }

    // A reply is read, shown, handed to the handler of the current mode (if any), then the
    // connected image comes to the front.
    void receive_data() {
        QTest::addColumn<qint16>("mode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("handled");

        QTest::newRow("register reply, 33 characters")
            << qint16(1) << hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54")
            << " 01 03 06 09 C4 FF 38 FF FF 60 54" << true;
        QTest::newRow("0x0F shown as 0F") << qint16(2) << hexBytes("0F") << " 0F" << true;
        QTest::newRow("serial-number read") << qint16(3) << hexBytes("01 23 08 28") << " 01 23 08 28" << true;
        QTest::newRow("address") << qint16(5) << hexBytes("05 25 02 05 00 00") << " 05 25 02 05 00 00"
                                 << true;
        QTest::newRow("search") << qint16(6) << hexBytes("01 25 01 03") << " 01 25 01 03" << true;
        QTest::newRow("serial-number write")
            << qint16(8) << hexBytes("00 FF 0A A0") << " 00 FF 0A A0" << true;
        QTest::newRow("no request yet") << qint16(0) << hexBytes("01 03") << " 01 03" << false;
        QTest::newRow("mode without handler") << qint16(4) << hexBytes("01 03") << " 01 03" << false;
        QTest::newRow("negative mode") << qint16(-1) << hexBytes("01") << " 01" << false;
    }
    void receive() {
        QFETCH(qint16, mode);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(bool, handled);

        Window window;
        window.send.expectReply(mode);
        window.link.setRThreshold(int(reply.size()));
        window.link.clearRecord();
        window.link.deliver(reply);

        QCOMPARE(window.form.state.EventCount, 42);
        QCOMPARE(window.form.lblErrCounter->text(), QString("42"));
        QCOMPARE(window.link.writes, (QStringList{"Input", "InBufferCount=0"}));
        QCOMPARE(window.form.txtState->toPlainText(), text);
        QCOMPARE(window.front(), QString("imgConnected"));
        QCOMPARE(window.send.cmdMode(), mode);
        QCOMPARE(window.calls.size(), handled ? 1 : 0);
        if (handled) {
            const Window::Call& call = window.calls.first();
            QCOMPARE(call.mode, mode);
            QCOMPARE(call.reply, reply);
            QCOMPARE(call.txtState, text);              // shown before the handler runs
            QCOMPARE(call.front, QString("ImgYellow")); // connected only after it
        }
    }

    void twoRepliesReadAsOne() {
        Window window;
        window.send.expectReply(5);
        window.link.setRThreshold(6);
        window.receive(hexBytes("01 25 02 01 00 00") + hexBytes("01 25 02 01"));

        QCOMPARE(window.form.txtState->toPlainText(), QString(" 01 25 02 01 00 00 01 25 02 01"));
        QCOMPARE(window.calls.size(), 1);
        QCOMPARE(window.calls[0].reply, hexBytes("01 25 02 01 00 00 01 25 02 01"));

        // The threshold stays armed: a further reply is handled under the same mode.
        window.link.deliver(hexBytes("02 25 02 02 00 00"));
        QCOMPARE(window.calls.size(), 2);
        QCOMPARE(window.calls[1].mode, qint16(5));
        QCOMPARE(window.form.txtState->toPlainText(), QString(" 02 25 02 02 00 00"));
        QCOMPARE(window.form.lblErrCounter->text(), QString("43"));
    }

    // A reply replaces the text and shows it from its first line, even when the engineer had
    // scrolled down a long one, leaves nothing to undo, and an engineer moving into the box
    // finds the cursor at its start, focused at the time or not.
    void replyShownFromItsStart_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("box without focus") << false;
        QTest::newRow("box with focus") << true;
    }
    void replyShownFromItsStart() {
        QFETCH(bool, focused);
        Window window;
        window.form.resize(1000, 700);
        window.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        QPlainTextEdit* box = window.form.txtState;
        if (focused) {
            window.form.activateWindow();
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
        }
        window.send.expectReply(1);
        window.link.setRThreshold(1);
        window.receive(QByteArray(400, '\x5A'));
        QScrollBar* bar = box->verticalScrollBar();
        QVERIFY2(bar->maximum() > 0, "the long reply must need scrolling");
        bar->setValue(bar->maximum());

        window.receive(QByteArray(300, '\x0F'));

        QCOMPARE(box->toPlainText(), QString(" 0F").repeated(300));
        QCOMPARE(bar->value(), 0);
        QVERIFY(!box->document()->isUndoAvailable());

        if (!focused) {
            // Focus arriving as from the Tab key.
            window.form.activateWindow();
            box->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(box->hasFocus());
        }
        QCOMPARE(box->textCursor().position(), 0);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(box, Qt::Key_X);
        QVERIFY(box->toPlainText().startsWith("x 0F 0F"));
    }

    // Nothing arrived after all: counted, but the last reply stays on show and no handler runs.
    void emptyReceiveEvent() {
        Window window;
        window.send.expectReply(1);
        window.receive({});

        QCOMPARE(window.form.lblErrCounter->text(), QString("42"));
        QCOMPARE(window.link.writes, QStringList{"Input"});
        QCOMPARE(window.form.txtState->toPlainText(), QString(" 99"));
        QCOMPARE(window.front(), QString("ImgYellow"));
        QVERIFY(window.calls.isEmpty());
    }

    // Replies of any length and content reach the handlers as they are; handlers reading through
    // the reply helpers never read past them.
    void randomReplies() {
        Window window;
        qint64 bytesSeen = 0;
        QByteArray lastSeen;
        for (const qint16 mode : kHandledModes)
            window.reception.setHandler(mode, [&](const QByteArray& reply) {
                lastSeen = reply;
                for (qsizetype i = -2; i < reply.size() + 2; ++i) {
                    bytesSeen += replyByte(reply, i).has_value();
                    bytesSeen += replyWord(reply, i).value_or(0) & 1;
                }
                bytesSeen += replyBytes(reply, 3, 8).value_or(QByteArray()).size();
            });

        QRandomGenerator random(20241110);
        for (const qint16 mode : kHandledModes + QList<qint16>{0, 7}) {
            window.send.expectReply(mode);
            for (int round = 0; round < 200; ++round) {
                QByteArray reply(random.bounded(0, 300), '\0');
                for (char& c : reply)
                    c = char(random.bounded(256));
                lastSeen.clear();
                window.receive(reply);
                if (reply.isEmpty())
                    continue;
                QCOMPARE(window.form.txtState->toPlainText().size(), 3 * reply.size());
                QCOMPARE(lastSeen, kHandledModes.contains(mode) ? reply : QByteArray());
            }
        }
        QVERIFY(bytesSeen > 0);
    }

    // A handler that fails is skipped like a failing step: nothing escapes into the event loop.
    void failingHandlerIsSkipped() {
        Window window;
        window.reception.setHandler(1, [](const QByteArray&) { throw std::runtime_error("bad reply"); });
        window.send.expectReply(1);
        QTest::ignoreMessage(QtWarningMsg, "reply handler for mode 1 failed: bad reply");
        window.receive(hexBytes("01 03"));
        QCOMPARE(window.front(), QString("imgConnected"));

        window.send.expectReply(2);
        window.receive(hexBytes("01 22"));
        QCOMPARE(window.calls.size(), 1);
    }

    void goneReceptionHearsNothing() {
        Form form;
        FakeSerialLink link;
        SendSequence send(form, link);
        auto reception = std::make_unique<Reception>(form, link, send);
        reception.reset();
        link.raise(SerialLink::kEventReceive);
        QCOMPARE(form.state.EventCount, 0);
    }
};

QTEST_MAIN(TestReception)
#include "tst_reception.moc"
