// SPDX-License-Identifier: GPL-3.0-or-later
// The status pictures' tooltip tells how the last exchange went, on the whole window and a fake
// port; the window itself goes on as it always did.

#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "module/protocol.h"
#include "module/replies.h"
#include "ports/port_setup.h"
#include "verdict/exchange_verdict.h"
#include "window_rig.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

namespace {

const QString kStatusTip = QStringLiteral("数据采集通讯状态指示");
const QString kRequest = QStringLiteral("请求：01 03 00 00 00 01 84 0A"); // 单次 as start-up leaves the boxes

// The tooltip as the engineer sees it on hovering over the picture in front, with the times
// it counts written as N.
QString hoverTip(Form& form) {
    QLabel* image = form.frontStatusImage();
    const QPoint at = image->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, image->mapToGlobal(at));
    QApplication::sendEvent(image, &event);
    QToolTip::hideText();
    return image->toolTip().replace(QRegularExpression("\\d+ ms"), "N ms");
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray good() {
    return buildReply(RegisterReply{1, kFunctionReadHoldingRegisters, {0x09C4}});
}

} // namespace

class TestExchangeVerdict : public QObject {
    Q_OBJECT

private slots:
    void verdictOfEachReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("windowRead"); // the window took it: green, as it always was
        QTest::newRow("good") << good() << "最近一次通讯：应答正确" << true;
        QByteArray crc = good();
        crc[crc.size() - 1] = char(crc.back() ^ 0x01);
        QTest::newRow("CRC") << crc << "最近一次通讯：应答 CRC 校验错误，数值不可信" << true;
        QTest::newRow("other address")
            << buildReply(RegisterReply{2, kFunctionReadHoldingRegisters, {0x09C4}})
            << "最近一次通讯：应答来自另一模块（地址 2，应为 1）" << true;
        // Five bytes, short of the window's seven: it never reads them and stays yellow.
        QTest::newRow("exception")
            << buildExceptionReply(1, kFunctionReadHoldingRegisters, kExceptionIllegalDataAddress)
            << "最近一次通讯：模块拒绝了请求，异常码 02：非法数据地址（寄存器或位置超出范围）" << false;
        QTest::newRow("short") << good().first(4)
                               << "最近一次通讯：应答不完整，收到 4 字节，应为 7 字节（已等待 N ms）"
                               << false;
        QTest::newRow("silence") << QByteArray() << "最近一次通讯：无应答，已等待 N ms" << false;
        // Stray bytes after a reply the window took.
        QTest::newRow("too long") << good() + QByteArray(1, '\0')
                                  << "最近一次通讯：应答过长，收到 8 字节，应为 7 字节" << true;
    }
    void verdictOfEachReply() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, verdict);
        QFETCH(bool, windowRead);
        WindowRig rig;
        Form& form = rig.form();
        QCOMPARE(hoverTip(form), kStatusTip); // no exchange yet
        form.comDoOnce->click();
        QCOMPARE(rig.sentFrames(), QStringList{"01 03 00 00 00 01 84 0A"});
        rig.link.deliver(reply);
        QCOMPARE(form.frontStatusImage(), windowRead ? form.imgConnected : form.ImgYellow);
        QCOMPARE(form.txtValue[0]->text(), windowRead ? QStringLiteral("25.00") : QStringLiteral("0"));
        const QString replyLine = "应答：" + (reply.isEmpty() ? QStringLiteral("（无）") : hex(reply));
        QCOMPARE(hoverTip(form), QStringList({kStatusTip, verdict, kRequest, replyLine}).join('\n'));
        // Every status picture carries it, whichever is in front.
        for (QLabel* image : {form.imgNotConnected, form.ImgYellow, form.imgConnected})
            QCOMPARE(image->toolTip(), form.frontStatusImage()->toolTip());
    }

    // A silence is judged by itself once the reply's time has passed, with one look at the
    // line; the time stops there, and a reply after it is counted, not judged.
    void silenceIsJudgedAtItsDeadline() {
        WindowRig rig;
        Form& form = rig.form();
        form.comDoOnce->click();
        const ExchangeTracker& tracker = rig.window->exchangeTracker();
        const qint64 deadline = tracker.deadlineMs(tracker.last()->request);
        const auto verdict = [&] { return form.ImgYellow->toolTip().section('\n', 1, 1); };
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.last()->awaited(), 3000);
        const QString judged = verdict();
        const QRegularExpressionMatch silence =
            QRegularExpression("^最近一次通讯：无应答，已等待 (\\d+) ms$").match(judged);
        QVERIFY2(silence.hasMatch() && silence.captured(1).toLongLong() >= deadline, qPrintable(judged));
        QTest::qWait(ExchangeVerdict::kRefreshMs + 200);
        QCOMPARE(verdict(), judged);
        QCOMPARE(rig.link.looks, 1);
        rig.link.deliver(good());
        QCOMPARE(form.imgConnected->toolTip().section('\n', 1, 1), judged + "；判定后又收到 7 字节");
    }

    // The window reads a serial number at 11 bytes of its 13: what follows is part of the reply.
    void replyArrivingAfterTheWindowsReadIsJudgedWhole() {
        WindowRig rig;
        Form& form = rig.form();
        rig.window->sendSequence().send(serialNumberReadFrame(1, 1));
        SerialNumberReply serial{
            1, kFunctionSerialNumberRead, {0x28, 0x01, 0x6B, 0x1D, 0x4E, 0x0A, 0x00, 0x5C}};
        const QByteArray reply = buildReply(serial);
        rig.link.deliver(reply.first(11));
        QCOMPARE(rig.link.waiting, QByteArray()); // the window took the eleven
        rig.link.deliver(reply.sliced(11));
        QCOMPARE(hoverTip(form).section('\n', 1),
                 QStringList({"最近一次通讯：应答正确", "请求：" + hex(rig.link.frames.value(0)),
                              "应答：" + hex(reply)})
                     .join('\n'));
    }

    // The reason a port did not open stays below the verdict.
    void openFailureStaysBelowTheVerdict() {
        WindowRig rig;
        Form& form = rig.form();
        form.comDoOnce->click();
        rig.link.deliver(good());
        rig.link.refuseOpen = true;
        form.Combo1->setCurrentIndex(4);
        rig.window->portSetup().combo1Click();
        const QStringList lines = hoverTip(form).split('\n');
        QCOMPARE(lines.value(0), kStatusTip);
        QCOMPARE(lines.value(1), QStringLiteral("最近一次通讯：应答正确"));
        QVERIFY2(lines.value(4).startsWith("COM5（") &&
                     lines.value(4).endsWith("无法打开：Permission denied"),
                 qPrintable(lines.join('|')));
    }
};

QTEST_MAIN(TestExchangeVerdict)
#include "tst_exchange_verdict.moc"
