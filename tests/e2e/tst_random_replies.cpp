// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window with every feature's reply handler fed garbage: short, long, random bytes
// under every CmdMode. Nothing may crash, and nothing may be written while no request asks.

#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "main_window.h"
#include "recording_dialogs.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestRandomReplies : public QObject {
    Q_OBJECT

private slots:
    void garbageUnderEveryMode_data();
    void garbageUnderEveryMode();
};

void TestRandomReplies::garbageUnderEveryMode_data() {
    QTest::addColumn<int>("mode");
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 32767})
        QTest::addRow("CmdMode %d", mode) << mode;
}

void TestRandomReplies::garbageUnderEveryMode() {
    QFETCH(int, mode);
    QTemporaryDir dir;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    MainWindow window(dir.path(), link, dialogs);
    Form& form = window.form();
    QRandomGenerator random(quint32(1000 + mode));

    link.setPortOpen(true);
    for (int round = 0; round < 300; ++round) {
        // Now and then a register read of 1 to 24 words first, so the reply handler expects
        // that many.
        if (random.bounded(2) == 0) {
            form.txtStationID->setText("1");
            form.txtFunID->setText("3");
            form.txtStartID->setText("0");
            form.txtDataLength->setText(QString::number(random.bounded(1, 25)));
            form.comDoOnce->click();
        }
        window.sendSequence().expectReply(qint16(mode));
        // Whatever the boxes hold when the reply comes, as an engineer may have typed it.
        const QString starts[] = {"0", "1", "13", "-4", "", "x", "1e9", "24"};
        form.txtStartID->setText(starts[random.bounded(8)]);
        QByteArray reply(random.bounded(0, 120), Qt::Uninitialized);
        for (char& byte : reply)
            byte = char(random.bounded(256));
        link.setRThreshold(1);
        link.clearRecord();
        link.deliver(reply);
        if (!reply.isEmpty())
            QCOMPARE(form.txtState->toPlainText().size(), reply.size() * 3);
        QVERIFY2(link.frames.isEmpty(), "a reply made the tool write to the line");
    }
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(TestRandomReplies)
#include "tst_random_replies.moc"
