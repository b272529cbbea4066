// SPDX-License-Identifier: GPL-3.0-or-later
// The window's words for each status a reply of the window can end with, in the record window's
// brief wording and the status tooltip's full one.

#include "exchange/reply_texts.h"

#include <QTest>

// Registering both types lets QTest keep them as data columns.
Q_DECLARE_METATYPE(ReplyOutcome)
Q_DECLARE_METATYPE(ReplyParticulars)

class TestReplyTexts : public QObject {
    Q_OBJECT

private slots:
    void words_data() {
        QTest::addColumn<ReplyOutcome>("outcome");
        QTest::addColumn<ReplyParticulars>("particulars");
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("full");

        // One set of particulars serves every row, so each text can be checked for the numbers it
        // picks out: 9 of 11 bytes, address 7 against 1, function 04 against 03, and 1250 ms
        // waited.
        ReplyParticulars p;
        p.received = 9;
        p.expected = 11;
        p.replyAddress = 7;
        p.expectedAddress = 1;
        p.replyFunction = 0x04;
        p.expectedFunction = 0x03;
        p.waitedMs = 1250;
        // The lambda reads p by reference, but each row keeps the value streamed in when it is
        // made. Rows made after p changes see the change, and earlier rows do not.
        const auto row = [&](const char* name, ReplyStatus status, const char* brief, const char* full) {
            QTest::newRow(name) << ReplyOutcome{status} << p << QString::fromUtf8(brief)
                                << QString::fromUtf8(full);
        };
        row("ok", ReplyStatus::Ok, "正常", "应答正确");
        row("crc", ReplyStatus::CrcWrong, "CRC 校验错误", "应答 CRC 校验错误，数值不可信");
        row("other address", ReplyStatus::OtherAddress, "其他地址的应答（地址 7）",
            "应答来自另一模块（地址 7，应为 1）");
        // Function codes appear as two upper-case hex digits, so 0x04 shows as 04.
        row("other function", ReplyStatus::OtherFunction, "功能码不符", "应答的功能码 04 不是请求的 03");
        row("cut short", ReplyStatus::CutShort, "应答不完整",
            "应答不完整，收到 9 字节，应为 11 字节（已等待 1250 ms）");
        row("too long", ReplyStatus::TooLong, "应答过长", "应答过长，收到 9 字节，应为 11 字节");
        row("malformed", ReplyStatus::Malformed, "应答格式不符",
            "应答的长度、CRC、地址和功能码都对，内容却不是该请求的应答");
        row("echo differs", ReplyStatus::EchoDiffers, "", "模块回显的序列号与写入的不同");
        row("no reply", ReplyStatus::NoReply, "1250 ms 内无应答", "无应答，已等待 1250 ms");
        // These four statuses give empty text in both wordings, and each row is named by the
        // status's own token.
        for (ReplyStatus status :
             {ReplyStatus::NotOpen, ReplyStatus::WriteFailed, ReplyStatus::PortLost, ReplyStatus::Cancelled})
            QTest::addRow("%s", qPrintable(replyStatusToken(status)))
                << ReplyOutcome{status} << p << QString() << QString();
        // The exception code appears in hex in both wordings. The full one adds the code's
        // meaning, with a generic wording for a code such as 0x0B that has none.
        QTest::newRow("exception") << ReplyOutcome{ReplyStatus::Exception, 0x02} << p << "异常应答，代码 02"
                                   << "模块拒绝了请求，异常码 02：非法数据地址（寄存器或位置超出范围）";
        QTest::newRow("exception of no meaning")
            << ReplyOutcome{ReplyStatus::Exception, 0x0B} << p << "异常应答，代码 0B"
            << "模块拒绝了请求，异常码 0B：未定义的异常码";
        // Marking the port closed changes only the full no-reply text; the brief one stays as it
        // was.
        p.portClosed = true;
        row("no reply, port closed", ReplyStatus::NoReply, "1250 ms 内无应答",
            "无应答，等待 1250 ms 后串口已关闭");
    }
    void words() {
        QFETCH(ReplyOutcome, outcome);
        QFETCH(ReplyParticulars, particulars);
        QFETCH(QString, brief);
        QFETCH(QString, full);
        QCOMPARE(replyStatusText(outcome, particulars, ReplyWording::Brief), brief);
        QCOMPARE(replyStatusText(outcome, particulars, ReplyWording::Full), full);
    }
};

QTEST_APPLESS_MAIN(TestReplyTexts)
#include "tst_reply_texts.moc"
