// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/round_schedule.h"

#include <QTest>

// read's rounds: on their times while they keep to them; after a long one, no burst to catch up.
class TestRoundSchedule : public QObject {
    Q_OBJECT

private slots:
    void nextRound_data() {
        QTest::addColumn<qint64>("every");
        QTest::addColumn<QList<qint64>>("starts"); // when each round started, ms
        QTest::addColumn<QList<qint64>>("due");    // when the next is due after each
        QTest::newRow("on time") << qint64(100) << QList<qint64>{0, 100, 200} << QList<qint64>{100, 200, 300};
        // A timer's few ms of lateness do not add up.
        QTest::newRow("a timer a little late")
            << qint64(100) << QList<qint64>{0, 102, 203, 304} << QList<qint64>{100, 200, 300, 400};
        // Retries made the second round last 250 ms: the third starts at once, and the fourth
        // --every after it rather than at once to catch up.
        QTest::newRow("a long round")
            << qint64(100) << QList<qint64>{0, 100, 350, 450, 550} << QList<qint64>{100, 200, 450, 550, 650};
        QTest::newRow("every 0") << qint64(0) << QList<qint64>{0, 7, 15} << QList<qint64>{0, 7, 15};
    }
    void nextRound() {
        QFETCH(qint64, every);
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, due);
        RoundSchedule schedule(every);
        for (int i = 0; i < starts.size(); ++i)
            QCOMPARE(schedule.started(starts.at(i)), due.at(i));
    }
};

QTEST_GUILESS_MAIN(TestRoundSchedule)
#include "tst_round_schedule.moc"
