// SPDX-License-Identifier: GPL-3.0-or-later
// A late reply to the last register read arriving just as the next "单次" goes out, on the real
// serial link and a pseudo-terminal: the window discards it, whatever watches the exchange. The
// record window sees it as the reply to the read it answers.

#include "exchange/request_frames.h"
#include "form/form.h"
#include "module/replies.h"
#include "pty_peer.h"
#include "real_port_window.h"
#include "record/poll_watcher.h"
#include "record/record_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

QByteArray registerReply(const QList<quint16>& words) {
    return buildReply(RegisterReply{1, kFunctionReadHoldingRegisters, words});
}

} // namespace

class TestLateReplyOnRealPort : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lateReplyIsDiscarded_data();
    void lateReplyIsDiscarded();

private:
    QByteArray readPeer(int count) { return peer_->read(count); }
    void writePeer(const QByteArray& bytes) { QVERIFY(peer_->write(bytes)); }

    std::unique_ptr<PtyPeer> peer_;
};

void TestLateReplyOnRealPort::init() {
    peer_ = std::make_unique<PtyPeer>(4);
    if (!peer_->opened())
        QSKIP("no pseudo-terminal here");
}

void TestLateReplyOnRealPort::cleanup() {
    peer_.reset();
}

void TestLateReplyOnRealPort::lateReplyIsDiscarded_data() {
    QTest::addColumn<bool>("recordWindow");
    QTest::newRow("the window alone") << false;
    QTest::newRow("beside the record window") << true;
}

void TestLateReplyOnRealPort::lateReplyIsDiscarded() {
    QFETCH(bool, recordWindow);
    QTemporaryDir programDirectory;
    QVERIFY(writeCommSet(programDirectory.path()));
    RealPortWindow tool(programDirectory.path());
    Form& form = tool.form();
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
    std::optional<QSignalSpy> polled;
    if (recordWindow)
        polled.emplace(&tool.window.openRecord().watcher(), &PollWatcher::polled);
    form.txtStationID->setText("1");
    form.txtDataLength->setText("3");
    const QByteArray request = registerReadFrame(1, 3, 0, 3).bytes;

    form.comDoOnce->click();
    QCOMPARE(readPeer(8), request);
    // The module answers late: its reply reaches the line, and the engineer clicks again before
    // the window has seen it arrive.
    writePeer(registerReply({2500, 2600, 2700}));
    QThread::msleep(100);
    const QString events = form.lblErrCounter->text();
    form.comDoOnce->click();

    // Neither while the request goes out nor after it: the boxes stay red and nothing counts.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(form.txtValue[0]->text(), QStringLiteral("0"));
        QCOMPARE(Form::foreColor(form.txtValue[0]), kRed);
        QCOMPARE(form.frontStatusImage(), form.ImgYellow);
        QCOMPARE(form.lblErrCounter->text(), events);
        QCOMPARE(form.txtState->toPlainText(), QString());
        QTest::qWait(200);
    }
    QCOMPARE(readPeer(8), request);

    // The reply to the request now out is the window's as always.
    writePeer(registerReply({3100, 3200, 3300}));
    QTRY_COMPARE(form.txtValue[0]->text(), QStringLiteral("31.00"));
    QCOMPARE(Form::foreColor(form.txtValue[0]), kBlack);
    QCOMPARE(form.frontStatusImage(), form.imgConnected);
    QCOMPARE(form.lblErrCounter->text().toInt(), events.toInt() + 1);

    if (polled) {
        QCOMPARE(polled->size(), 2);
        const Poll late = polled->at(0).at(0).value<Poll>();
        QVERIFY(late.ok());
        QCOMPARE(late.words, (std::vector<quint16>{2500, 2600, 2700}));
        // The next reply came long after its time on the line: judged missing then, and late.
        QCOMPARE(polled->at(1).at(0).value<Poll>().outcome.status, ReplyStatus::NoReply);
    }
}

QTEST_MAIN(TestLateReplyOnRealPort)
#include "tst_late_reply_on_real_port.moc"
