// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_texts.h"
#include "polling_rig.h"
#include "ports/port_setup.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace PollingText;

class TestCyclicPolling : public QObject {
    Q_OBJECT

private slots:
    void interval_data() {
        QTest::addColumn<bool>("running"); // a run at 200 ms is going on
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<int>("interval");    // Timer2's interval afterwards

        QTest::newRow("50") << false << "50"
                            << "" << 50;
        QTest::newRow("60000") << false << "60000"
                               << "" << 60000;
        QTest::newRow("100") << false << "100"
                             << "" << 100;
        QTest::newRow("default 1000") << false << "1000"
                                      << "" << 1000;
        QTest::newRow("1000.5 to even") << false << "1000.5"
                                        << "" << 1000;
        QTest::newRow("1001.5 to even") << false << "1001.5"
                                        << "" << 1002;
        QTest::newRow("50.5 to even") << false << "50.5"
                                      << "" << 50;
        QTest::newRow("60000.6 rounds to 60001") << false << "60000.6"
                                                 << "" << 60001;
        QTest::newRow("49") << false << "49" << kIntervalRange << 0;
        QTest::newRow("49.9") << false << "49.9" << kIntervalRange << 0;
        QTest::newRow("60001") << false << "60001" << kIntervalRange << 0;
        QTest::newRow("-5") << false << "-5" << kIntervalRange << 0;
        QTest::newRow("1e300") << false << "1e300" << kIntervalRange << 0;
        QTest::newRow("letters") << false << "abc" << kIntervalNotNumber << 0;
        QTest::newRow("empty") << false << "" << kIntervalNotNumber << 0;

        QTest::newRow("running, new interval") << true << "300"
                                               << "" << 300;
        QTest::newRow("running, 49 keeps the run") << true << "49" << kIntervalRange << 200;
        QTest::newRow("running, letters keep the run") << true << "x" << kIntervalNotNumber << 200;
    }
    void interval() {
        QFETCH(bool, running);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(int, interval);
        PollingRig rig;
        if (running) {
            rig.form.txtTimerSet->setText("200");
            rig.polling.cmdOneMClick();
        }
        rig.form.lblCounter->setText("17");
        rig.form.state.EventCount = 23;
        rig.form.lblErrCounter->setText("23");
        rig.form.PictureShow->hide();
        rig.form.TXTSN->show();
        rig.form.txtTimerSet->setText(typed);

        rig.polling.cmdOneMClick();

        QCOMPARE(rig.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(rig.dialogs.messages.first().title, QString());
        // The counters start over whether or not the interval is taken.
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("1"));
        QCOMPARE(rig.form.state.EventCount, 1);
        QCOMPARE(rig.form.lblErrCounter->text(), QStringLiteral("1"));
        QVERIFY(!rig.form.PictureShow->isHidden());
        QVERIFY(rig.form.TXTSN->isHidden());
        QCOMPARE(rig.form.Timer2->interval(), interval);
        QCOMPARE(rig.form.Timer2->isTicking(), interval > 0);
        QVERIFY(rig.link.frames.isEmpty()); // the click itself polls nothing
    }

    // lblCounter passes 65535 once, then starts over: 65535, 65536, 1, 2.
    void counterWraps() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "1");
        rig.form.lblCounter->setText("65534");
        QStringList seen;
        for (int tick = 0; tick < 4; ++tick) {
            rig.polling.Timer2Tick();
            seen << rig.form.lblCounter->text();
        }
        QCOMPARE(seen, (QStringList{"65535", "65536", "1", "2"}));
        QCOMPARE(rig.link.frames.size(), 4);
    }

    // Without a port the tick still tidies up, then waits.
    void tickWithoutPort() {
        PollingRig rig;
        rig.form.state.PortReady = false;
        rig.form.txtDataLength->setText("");
        rig.form.lblCounter->setText("65536");
        rig.polling.Timer2Tick();
        QCOMPARE(rig.form.txtDataLength->text(), QStringLiteral("1"));
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("0"));
        QVERIFY(rig.link.writes.isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());
        rig.polling.Timer2Tick();
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("0"));
    }

    // A data length that is no number reads "1" again before the poll, which asks for one register.
    void dataLengthRestored() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "abc");
        rig.polling.Timer2Tick();
        QCOMPARE(rig.form.txtDataLength->text(), QStringLiteral("1"));
        QCOMPARE(rig.sentFrames(), QStringList{"01 03 00 00 00 01 84 0A"});
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // One answered poll per tick: both counters advance together; an unanswered one lets
    // lblCounter pull ahead.
    void countersAdvance() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "2");
        rig.form.txtTimerSet->setText("1000");
        rig.polling.cmdOneMClick();
        for (int poll = 0; poll < 3; ++poll) {
            rig.polling.Timer2Tick();
            rig.link.deliver(registerReply({2000 + poll, 2100}));
        }
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("4"));
        QCOMPARE(rig.form.lblErrCounter->text(), QStringLiteral("4"));
        QCOMPARE(rig.form.txtValue[0]->text(), QStringLiteral("20.02"));
        rig.polling.Timer2Tick(); // no reply
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("5"));
        QCOMPARE(rig.form.lblErrCounter->text(), QStringLiteral("4"));
        QCOMPARE(rig.form.foreColor(rig.form.txtValue[0]), kRed);
    }

    // A refused poll shows its message every tick, but while a box is open the ticks that
    // arrive in its event loop are skipped, so the boxes never pile up.
    void ticksSkippedWhileMessageOpen() {
        PollingRig rig;
        rig.setFields("x", "3", "0", "1");
        rig.form.lblCounter->setText("1");
        int nestedTicks = 0;
        rig.dialogs.whileOpen = [&] {
            for (int i = 0; i < 5; ++i, ++nestedTicks)
                rig.polling.Timer2Tick();
        };
        rig.polling.Timer2Tick();
        QCOMPARE(nestedTicks, 5);
        QCOMPARE(rig.dialogs.texts(), QStringList{kBadStationId});
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("2"));

        // Once the box is closed the run goes on as before.
        rig.dialogs.whileOpen = nullptr;
        rig.polling.Timer2Tick();
        QCOMPARE(rig.dialogs.texts(), (QStringList{kBadStationId, kBadStationId}));
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("3"));
    }

    // The same for the closed port: one message, and the run waits for a port selection.
    void portLostDuringRun() {
        PollingRig rig;
        rig.setFields("1", "3", "0", "1");
        rig.link.setPortOpen(false);
        rig.dialogs.whileOpen = [&] { rig.polling.Timer2Tick(); };
        rig.polling.Timer2Tick();
        rig.polling.Timer2Tick();
        QCOMPARE(rig.dialogs.texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(rig.form.state.PortReady, false);
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("1"));
    }

    // On the real timer: "循环" before any port waits; choosing a port starts the polls at the
    // next tick; "停止" ends them and keeps the counters and the interval.
    void runStartsWhenPortChosen() {
        QTemporaryDir programDirectory; // no comm.set: start-up opens no port
        QVERIFY(programDirectory.isValid());
        PollingRig rig;
        rig.link.setPortOpen(false);
        rig.form.state.PortReady = false;
        PortSetup ports(rig.form, rig.link, rig.dialogs, programDirectory.path());
        ports.load();
        QVERIFY(!rig.form.state.PortReady);
        QObject::connect(rig.form.Timer2, &IntervalTimer::tick, rig.form.Timer2,
                         [&rig] { rig.polling.Timer2Tick(); });
        rig.setFields("1", "3", "0", "1");
        rig.link.clearRecord();

        rig.form.txtTimerSet->setText("50");
        rig.polling.cmdOneMClick();
        QTest::qWait(300);
        QCOMPARE(rig.form.lblCounter->text(), QStringLiteral("1"));
        QVERIFY(rig.link.writes.isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());

        rig.form.Combo1->setCurrentIndex(3);
        ports.combo1Click();
        QVERIFY(rig.form.state.PortReady);
        QTRY_VERIFY(rig.link.frames.size() >= 2);
        QVERIFY(rig.form.lblCounter->text().toInt() >= 3);
        QCOMPARE(rig.sentFrames().first(), QStringLiteral("01 03 00 00 00 01 84 0A"));

        rig.polling.cmdStopOnceClick();
        QVERIFY(!rig.form.Timer2->isTicking());
        QCOMPARE(rig.form.Timer2->interval(), 50);
        const qsizetype sent = rig.link.frames.size();
        const QString polls = rig.form.lblCounter->text();
        QTest::qWait(300);
        QCOMPARE(rig.link.frames.size(), sent);
        QCOMPARE(rig.form.lblCounter->text(), polls);

        // "单次" after "停止": the poll count stays, the reply's event still counts.
        const int events = rig.form.state.EventCount;
        rig.polling.comDoOnceClick();
        rig.link.deliver(registerReply({2500}));
        QCOMPARE(rig.form.lblCounter->text(), polls);
        QCOMPARE(rig.form.state.EventCount, events + 1);
        QCOMPARE(rig.form.txtValue[0]->text(), QStringLiteral("25.00"));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestCyclicPolling)
#include "tst_cyclic_polling.moc"
