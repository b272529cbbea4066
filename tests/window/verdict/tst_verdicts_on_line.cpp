// SPDX-License-Identifier: GPL-3.0-or-later
// One "单次" of the real window on the real serial port, against the simulator or a test playing
// the module on a pseudo-terminal, with the record window recording: the status pictures'
// tooltip, the record window's verdict line and the recording's row say the same of the
// exchange, and say it when the reply comes or its time has passed, with no next request.

#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "form/form.h"
#include "module/replies.h"
#include "pty_peer.h"
#include "record/record_window.h"
#include "simulator_beside_window.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Room for a loaded machine between the judgement's moment and the row's stamp.
constexpr qint64 kSlackMs = 500;

const QRegularExpression kMilliseconds("(\\d+) ms");

QString withoutMilliseconds(QString text) {
    return text.replace(kMilliseconds, "N ms");
}

QStringList milliseconds(const QString& text) {
    QStringList found;
    for (const QRegularExpressionMatch& match : kMilliseconds.globalMatch(text))
        found << match.captured(1);
    return found;
}

QByteArray goodReply() {
    return buildReply(RegisterReply{1, kFunctionReadHoldingRegisters, {2500, 2600, 2700}});
}

} // namespace

class TestVerdictsOnLine : public QObject {
    Q_OBJECT

private slots:
    void threeViewsAgree_data();
    void threeViewsAgree();
};

void TestVerdictsOnLine::threeViewsAgree_data() {
    // The simulator plays the module when given its arguments; else the test does, on a
    // pseudo-terminal, answering at once and again after the judgement.
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("token");   // the row's status
    QTest::addColumn<QString>("tooltip"); // its verdict line, times as N
    QTest::addColumn<QString>("record");  // the record window's words, times as N

    const QStringList module{"--address", "1", "--sensors", "8", "--baud", "19200"};
    QTest::newRow("good") << module << QByteArray() << QByteArray() << 1 << 0 << 8 << "ok"
                          << "最近一次通讯：应答正确"
                          << "正常";
    // Past the module's registers: five bytes, short of the window's threshold.
    QTest::newRow("exception")
        << module << QByteArray() << QByteArray() << 1 << 20 << 8 << "exception-02"
        << "最近一次通讯：模块拒绝了请求，异常码 02：非法数据地址（寄存器或位置超出范围）"
        << "异常应答，代码 02";
    QTest::newRow("silence") << module << QByteArray() << QByteArray() << 2 << 0 << 8 << "no-reply"
                             << "最近一次通讯：无应答，已等待 N ms"
                             << "N ms 内无应答";
    QTest::newRow("cut short") << QStringList() << goodReply().first(6) << QByteArray() << 1 << 0 << 3
                               << "short"
                               << "最近一次通讯：应答不完整，收到 6 字节，应为 11 字节（已等待 N ms）"
                               << "应答不完整";
    // Judged a silence, it stays one; the bytes are counted, and the window shows them as always.
    QTest::newRow("late reply") << QStringList() << QByteArray() << goodReply() << 1 << 0 << 3 << "no-reply"
                                << "最近一次通讯：无应答，已等待 N ms；判定后又收到 11 字节"
                                << "N ms 内无应答";
}

void TestVerdictsOnLine::threeViewsAgree() {
    QFETCH(QStringList, simulator);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, late);
    QFETCH(int, station);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, token);
    QFETCH(QString, tooltip);
    QFETCH(QString, record);

    SimulatorBesideWindow line;
    std::unique_ptr<PtyPeer> peer;
    if (!simulator.isEmpty()) {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(line.start(simulator, QProcess::SeparateChannels));
    } else {
        peer = std::make_unique<PtyPeer>(4);
        if (!peer->opened())
            QSKIP("no pseudo-terminal here");
        QVERIFY(writeCommSet(line.directory()));
    }
    RealPortWindow tool(line.directory());
    Form& form = tool.form();
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
    RecordWindow& window = tool.window.openRecord();
    const QString path = line.programDirectory.filePath("run.csv");
    window.startRecording(path);
    QSignalSpy polled(&window.watcher(), &PollWatcher::polled);
    form.txtStationID->setText(QString::number(station));
    form.txtStartID->setText(QString::number(start));
    form.txtDataLength->setText(QString::number(count));
    const RequestFrame request = registerReadFrame(quint8(station), 3, quint16(start), quint16(count));
    const qint64 deadline = tool.window.exchangeTracker().deadlineMs(request);

    const QDateTime sent = QDateTime::currentDateTime();
    form.comDoOnce->click();
    if (peer) {
        QCOMPARE(peer->read(int(request.bytes.size())), request.bytes);
        if (!answer.isEmpty())
            QVERIFY(peer->write(answer));
    }
    QVERIFY(polled.wait(int(deadline + 5000)));
    if (!late.isEmpty()) {
        QVERIFY(peer->write(late));
        QTRY_COMPARE(form.txtValue[0]->text(), QStringLiteral("25.00"));
    }

    // The row, written with no next request.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows =
        QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    const QStringList cells = rows[1].split(u',');
    QCOMPARE(cells.value(2), token);
    const QDateTime stamped = QDateTime::fromString(cells[0], Qt::ISODateWithMs);
    QVERIFY2(stamped.isValid(), qPrintable(rows[1]));
    const qint64 after = sent.msecsTo(stamped);
    // A reply comes within its time on the line; a silence is judged when that has passed.
    QVERIFY2(after >= 0 && after <= deadline + kSlackMs,
             qPrintable(QString("stamped %1 ms after the request; deadline %2 ms").arg(after).arg(deadline)));
    if (token == "no-reply")
        QVERIFY2(after >= deadline - 1,
                 qPrintable(QString("silence judged after %1 ms of %2").arg(after).arg(deadline)));
    // Short of the window's threshold, an exception is judged when it comes, not at the deadline.
    if (token.startsWith("exception")) {
        const qint64 judged = tool.window.exchangeTracker().last()->judgedMs;
        QVERIFY2(judged >= 0 && judged < deadline,
                 qPrintable(QString("exception judged after %1 ms of %2").arg(judged).arg(deadline)));
    }

    // The tooltip and the record window: the same verdict, the same waited time, the row's moment.
    const QString tip = form.frontStatusImage()->toolTip().section(u'\n', 1, 1);
    QCOMPARE(withoutMilliseconds(tip), tooltip);
    window.refresh();
    const QString verdict = window.findChild<QLabel*>("verdict")->text();
    QCOMPARE(withoutMilliseconds(verdict),
             QStringLiteral("最后应答：%1（%2）").arg(record, stamped.toString("HH:mm:ss.zzz")));
    if (token == "no-reply")
        QCOMPARE(milliseconds(verdict), milliseconds(tip));
    QCOMPARE(polled.size(), 1);
}

QTEST_MAIN(TestVerdictsOnLine)
#include "tst_verdicts_on_line.moc"
