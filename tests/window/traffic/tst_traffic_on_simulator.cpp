// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic log through the real window and serial port against a simulator that drops and
// corrupts replies: the window's polling, a single query and a bus scan, every row and every
// count compared with what the simulator's own log says it heard and sent.

#include "exchange/exchange_tracker.h"
#include "form/form.h"
#include "scan/scan_window.h"
#include "simulator_beside_window.h"
#include "test_bytes.h"
#include "traffic/count_label.h"
#include "traffic/traffic_log.h"
#include "traffic/traffic_rows_view.h"
#include "traffic/traffic_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

namespace {

// One request the simulator heard and what it did about it.
struct Heard {
    QString request;
    std::optional<QString> reply; // as sent, a corrupted byte included; none when it kept silent
    bool dropped = false;
    bool corrupted = false;
};

QList<Heard> readLog(const QByteArray& log) {
    static const QRegularExpression frame(QStringLiteral(R"(\] (rx|tx) ([0-9A-F ]+?)(  \(.*)?$)"));
    QList<Heard> heard;
    for (const QByteArray& raw : log.split('\n')) {
        const QRegularExpressionMatch match = frame.match(QString::fromLatin1(raw));
        if (!match.hasMatch())
            continue;
        if (match.captured(1) == u"rx") {
            heard << Heard{match.captured(2), std::nullopt};
        } else if (!heard.isEmpty()) {
            heard.last().reply = match.captured(2);
            heard.last().dropped = match.captured(3).contains(QLatin1String("(dropped)"));
            heard.last().corrupted = match.captured(3).contains(QLatin1String("corrupted"));
        }
    }
    return heard;
}

// Single queries until the window's last exchange is judged for good (a dropped reply keeps it
// waiting for the next request): then every request has its reply row.
bool settle(RealPortWindow& tool) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::qWait(300);
        const std::optional<LastExchange>& last = tool.window.exchangeTracker().last();
        if (last && !last->awaited())
            return true;
        QTest::mouseClick(tool.form().comDoOnce, Qt::LeftButton);
    }
    return false;
}

} // namespace

class TestTrafficOnSimulator : public QObject {
    Q_OBJECT

private slots:
    void rowsAndCountsMatchTheSimulator() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        SimulatorBesideWindow line;
        QVERIFY(line.start({"--address", "1", "--sensors", "3", "--baud", "19200", "--drop", "0.1",
                            "--corrupt", "0.1", "--seed", "5", "--verbose"},
                           QProcess::SeparateChannels));
        RealPortWindow tool(line.directory());
        QVERIFY2(tool.showOnItsPort(), "the window did not show, or start-up did not open COM4");
        Form& form = tool.form();
        TrafficWindow& traffic = tool.window.openTraffic();
        QCOMPARE(traffic.windowTitle(), QStringLiteral("通讯记录"));
        QVERIFY(QTest::qWaitForWindowExposed(&traffic));
        TrafficLog& log = tool.window.trafficLog();

        // The window's polling, then a scan through the module client.
        form.txtDataLength->setText("4");
        // Room for a loaded machine: a reply still on its way when the next request goes out is
        // rightly that one's, but not what this test looks at.
        form.txtTimerSet->setText("200");
        QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.lblCounter->text().toInt() >= 30, 30 * 200 * 4);
        QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
        QVERIFY(settle(tool));
        ScanWindow& scan = tool.window.openBusScan();
        scan.findChild<QCheckBox*>("rate9600")->setChecked(false);
        scan.findChild<QCheckBox*>("rate38400")->setChecked(false);
        scan.findChild<QSpinBox*>("from")->setValue(1);
        scan.findChild<QSpinBox*>("to")->setValue(4);
        // A probe's own wait is short; a reply late on a loaded machine would be the next one's.
        scan.findChild<QSpinBox*>("timeout")->setValue(300);
        QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanning(), 30000);
        QVERIFY(settle(tool));
        QTest::qWait(300); // the simulator's log of the last reply
        line.simulator.stop();
        const QList<Heard> heard = readLog(line.simulator.process.readAllStandardError());
        QTRY_COMPARE(qsizetype(log.rowCount()), 2 * heard.size());

        TrafficCounts expected;
        for (qsizetype i = 0; i < heard.size(); ++i) {
            const TrafficRow& request = log.shownRow(int(2 * i));
            const TrafficRow& reply = log.shownRow(int(2 * i + 1));
            const Heard& h = heard[i];
            const QString status = trafficStatusToken(reply.outcome);
            const QString where = QStringLiteral("exchange %1: %2 -> %3 %4; the simulator heard %5, sent %6")
                                      .arg(i + 1)
                                      .arg(hexText(request.bytes), hexText(reply.bytes), status, h.request,
                                           h.reply.value_or("nothing"));
            QVERIFY2(request.direction == TrafficDirection::Request && !request.outcome, qPrintable(where));
            QVERIFY2(reply.direction == TrafficDirection::Reply, qPrintable(where));
            QVERIFY2(hexText(request.bytes) == h.request, qPrintable(where));
            QVERIFY2(request.atMs <= reply.atMs && reply.replyMs >= 0, qPrintable(where));
            if (!h.reply || h.dropped) {
                QVERIFY2(status == "no-reply" && reply.bytes.isEmpty(), qPrintable(where));
                ++expected.byVerdict[size_t(TrafficVerdict::Silence)];
            } else if (h.corrupted) {
                // The client takes an exception's five bytes where a spoilt function byte says so.
                QVERIFY2(status != "ok" && h.reply->startsWith(hexText(reply.bytes)), qPrintable(where));
                ++expected.byVerdict[size_t(trafficVerdictOf(reply.outcome))];
            } else {
                QVERIFY2(status == "ok" && hexText(reply.bytes) == *h.reply, qPrintable(where));
                ++expected.byVerdict[size_t(TrafficVerdict::Good)];
            }
        }
        QCOMPARE(log.counts().byVerdict, expected.byVerdict);
        QVERIFY(expected.of(TrafficVerdict::Good) > 0 && expected.faults() > 0);
        QVERIFY(expected.of(TrafficVerdict::Silence) > 0);
        // The scan's probes of addresses where nobody is are there.
        QVERIFY(std::any_of(heard.begin(), heard.end(),
                            [](const Heard& h) { return h.request.startsWith("04 03"); }));
        QCOMPARE(traffic.findChild<CountLabel*>("count0")->text(),
                 QStringLiteral("正常 %1").arg(expected.of(TrafficVerdict::Good)));
        QCOMPARE(traffic.findChild<CountLabel*>("count2")->text(),
                 QStringLiteral("无应答 %1").arg(expected.of(TrafficVerdict::Silence)));

        // "全部故障" chosen with the keyboard: the faulty replies alone.
        auto* verdicts = traffic.findChild<QComboBox*>("verdictFilter");
        verdicts->setFocus();
        QTest::keyClick(verdicts, Qt::Key_Down);
        QCOMPARE(verdicts->currentText(), QStringLiteral("全部故障"));
        QCOMPARE(qint64(log.rowCount()), expected.faults());
        auto* rows = traffic.findChild<TrafficRowsView*>("rows");
        QVERIFY(rows->following());
        QCOMPARE(rows->firstRow(), std::max(0, log.rowCount() - rows->rowsInSight()));
    }
};

QTEST_MAIN(TestTrafficOnSimulator)
#include "tst_traffic_on_simulator.moc"
