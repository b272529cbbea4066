// SPDX-License-Identifier: GPL-3.0-or-later
// What monitor publishes, byte for byte, and the queue that holds it while the broker is away.

#include "cli/monitor/message_queue.h"
#include "cli/monitor/monitor_payloads.h"

#include <QTest>
#include <QTimeZone>

// Registers ReplyOutcome with the meta-type system so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(ReplyOutcome)

class TestMonitorPayloads : public QObject {
    Q_OBJECT

private slots:
    void statePayloads_data() {
        QTest::addColumn<ReplyOutcome>("outcome");
        QTest::addColumn<QString>("detail");
        // words are raw register values, and first is the sensor number the first word belongs to.
        QTest::addColumn<QList<quint16>>("words");
        QTest::addColumn<int>("first");
        QTest::addColumn<QByteArray>("expected"); // after the time
        // Words are read as signed hundredths: 2150 gives 21.50, 65536 - 350 is -350 and gives
        // -3.50, and 0xFFFF gives null for a sensor that is not there.
        QTest::newRow("ok, no sensor, negative")
            << ReplyOutcome{ReplyStatus::Ok} << "" << QList<quint16>{2150, 0xFFFF, 65536 - 350} << 1
            << QByteArray(R"("status":"ok","T1":21.50,"T2":null,"T3":-3.50})");
        // first 5 numbers the keys T5 and T6, and 20000 gives 200.00.
        QTest::newRow("from sensor 5") << ReplyOutcome{ReplyStatus::Ok} << "" << QList<quint16>{0, 20000} << 5
                                       << QByteArray(R"("status":"ok","T5":0.00,"T6":200.00})");
        // A failed poll names its status and carries no temperature, whatever words came.
        QTest::newRow("crc") << ReplyOutcome{ReplyStatus::CrcWrong} << "" << QList<quint16>{2150} << 1
                             << QByteArray(R"("status":"crc"})");
        QTest::newRow("no reply") << ReplyOutcome{ReplyStatus::NoReply} << "" << QList<quint16>{} << 1
                                  << QByteArray(R"("status":"no-reply"})");
        // The exception code 2 from the outcome is written as two digits after exception-.
        QTest::newRow("exception") << ReplyOutcome{ReplyStatus::Exception, 2} << "" << QList<quint16>{} << 1
                                   << QByteArray(R"("status":"exception-02"})");
        // The detail is escaped for JSON: each quote as \" and the newline as \n.
        QTest::newRow("port lost, detail escaped")
            << ReplyOutcome{ReplyStatus::PortLost} << "gone \"away\"\n"
            << QList<quint16>{} << 1
            << QByteArray("\"status\":\"port-lost\",\"detail\":\"gone \\\"away\\\"\\n\"}");
    }
    void statePayloads() {
        QFETCH(ReplyOutcome, outcome);
        QFETCH(QString, detail);
        QFETCH(QList<quint16>, words);
        QFETCH(int, first);
        QFETCH(QByteArray, expected);
        // A fixed time with an offset of 3600 seconds, printed with milliseconds and +01:00;
        // module 7 appears nowhere in the payload.
        const QDateTime time(QDate(2026, 12, 17), QTime(10, 15, 2, 481), QTimeZone(3600));
        const QByteArray payload = statePayload(ModulePoll{7, time, outcome, detail, words}, first);
        QCOMPARE(payload, R"({"time":"2026-12-17T10:15:02.481+01:00",)" + expected);
    }

    void topics() {
        QCOMPARE(stateTopic(QStringLiteral("plant/kr7300"), QStringLiteral("hall1"), 9),
                 QStringLiteral("plant/kr7300/hall1/9/state"));
        QCOMPARE(availabilityTopic(QStringLiteral("kr7300"), QStringLiteral("hall1"), 9),
                 QStringLiteral("kr7300/hall1/9/availability"));
        QCOMPARE(statusTopic(QStringLiteral("kr7300")), QStringLiteral("kr7300/status"));
        // Space and dot in the node and line names become underscores in the discovery topic,
        // while state_topic keeps hall.1 as given.
        const Discovery discovery = sensorDiscovery(QStringLiteral("homeassistant"), QStringLiteral("kr7300"),
                                                    QStringLiteral("pc 1"), QStringLiteral("hall.1"), 3, 12);
        QCOMPARE(discovery.topic, QStringLiteral("homeassistant/sensor/pc_1/hall_1_3_t12/config"));
        QVERIFY(discovery.payload.contains(R"("state_topic":"kr7300/hall.1/3/state")"));
        QVERIFY(discovery.payload.contains(R"("value_template":"{{ value_json.T12 }}")"));
    }

    // Past either bound the oldest go, counted; the rest keep their order.
    void queueBounds() {
        // Bounds are three messages and 1 MiB; five pushes drop the messages 1 and 2.
        MessageQueue byCount(3, 1 << 20);
        const QString topic = QStringLiteral("kr7300/a/1/state");
        for (int i = 1; i <= 5; ++i)
            byCount.push({topic, QByteArray::number(i)});
        QCOMPARE(byCount.size(), 3);
        QCOMPARE(byCount.dropped(), 2);
        for (const char* expected : {"3", "4", "5"}) {
            QCOMPARE(byCount.front().payload, QByteArray(expected));
            byCount.pop();
        }
        // Popping every message brings the byte count back to 0.
        QCOMPARE(byCount.bytes(), 0);

        const MessageQueue::Message big{topic, QByteArray(1000, 'x')};
        // The byte bound fits exactly three of these messages, so the count bound of 1000 never
        // bites.
        MessageQueue byBytes(1000, 3 * MessageQueue::costOf(big));
        for (int i = 0; i < 5; ++i)
            byBytes.push(big);
        QCOMPARE(byBytes.size(), 3);
        QCOMPARE(byBytes.dropped(), 2);
        // Tightening the bounds drops at once: two more go, and dropped keeps counting from 2 to
        // 4.
        byBytes.setBounds(1, 1 << 20);
        QCOMPARE(byBytes.size(), 1);
        QCOMPARE(byBytes.dropped(), 4);
    }
};

QTEST_GUILESS_MAIN(TestMonitorPayloads)
#include "tst_monitor_payloads.moc"
