// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic log's model: the ring and its drops, the counts per verdict, the filter, pause and
// clear, each row script read through a view's eyes (QAbstractItemModelTester checks every
// signal the model sends), and "保存…" of what is shown.

#include "traffic/traffic_log.h"
#include "traffic/traffic_rows_view.h"
#include "traffic/traffic_window.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rows from a script: "tx1" a request to module 1, "rx1:ok" its reply, "rx7:exception-02",
// "tx1:not-open" a request never written, "rx1:-" a reply that cannot be judged; "|" flushes, "~"
// flushes and lets the views paint.
// The row's time is its place in the script.
void play(TrafficLog& log, const QString& script) {
    qint64 at = 0;
    for (const QString& word : script.split(u' ', Qt::SkipEmptyParts)) {
        if (word == u"|") {
            log.flush();
            continue;
        }
        if (word == u"~") { // and the views painted
            log.flush();
            QCoreApplication::processEvents();
            continue;
        }
        TrafficRow row;
        row.atMs = ++at;
        row.direction = word.startsWith(u"tx") ? TrafficDirection::Request : TrafficDirection::Reply;
        const QString address = word.mid(2).section(u':', 0, 0);
        row.address = quint8(address.toInt());
        const QString status = word.section(u':', 1);
        if (!status.isEmpty() && status != u"-")
            row.outcome = parseReplyStatus(status);
        if (row.direction == TrafficDirection::Reply) {
            row.replyMs = 20;
            if (row.outcome && row.outcome->status != ReplyStatus::NoReply)
                row.bytes = QByteArray(5, char(row.address));
        } else {
            row.bytes = QByteArray(8, char(row.address));
        }
        log.append(row);
    }
    log.flush();
}

// The rows shown, written back as the script wrote them.
QString shown(const TrafficLog& log) {
    QStringList words;
    for (int i = 0; i < log.rowCount(); ++i) {
        const TrafficRow& row = log.shownRow(i);
        QString word = trafficDirectionToken(row.direction) + QString::number(row.address);
        if (row.outcome || row.direction == TrafficDirection::Reply)
            word += u':' + trafficStatusToken(row.outcome);
        words << word;
    }
    return words.join(u' ');
}

using Counts = QList<qint64>; // good, crc, silence, exception, short, other address, other

Counts countsOf(const TrafficLog& log) {
    Counts counts;
    for (const qint64 count : log.counts().byVerdict)
        counts << count;
    return counts;
}

TrafficFilter filterOf(const QString& verdicts, int address) {
    TrafficFilter filter;
    if (verdicts == u"faults")
        filter.verdicts.reset(size_t(TrafficVerdict::Good));
    else if (verdicts != u"all")
        filter.verdicts = std::bitset<kTrafficVerdicts>(verdicts.toStdString());
    if (address >= 0)
        filter.address = quint8(address);
    return filter;
}

} // namespace

class TestTrafficLog : public QObject {
    Q_OBJECT

private slots:
    void ring_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<qint64>("dropped");
        QTest::newRow("room for all") << 10 << "tx1 rx1:ok tx1 rx1:crc"
                                      << "tx1 rx1:ok tx1 rx1:crc" << qint64(0);
        QTest::newRow("exactly full") << 4 << "tx1 rx1:ok | tx2 rx2:ok"
                                      << "tx1 rx1:ok tx2 rx2:ok" << qint64(0);
        QTest::newRow("one batch over") << 3 << "tx1 rx1:ok tx2 rx2:ok"
                                        << "rx1:ok tx2 rx2:ok" << qint64(1);
        QTest::newRow("batch by batch over") << 3 << "tx1 | rx1:ok | tx2 | rx2:crc | tx3 | rx3:no-reply"
                                             << "rx2:crc tx3 rx3:no-reply" << qint64(3);
        QTest::newRow("a batch as large as the ring") << 2 << "tx1 rx1:ok | tx2 rx2:ok tx3 rx3:ok"
                                                      << "tx3 rx3:ok" << qint64(4);
        QTest::newRow("wrapped many times")
            << 2 << "tx1 | rx1:ok | tx2 | rx2:ok | tx3 | rx3:ok | tx4 | rx4:short"
            << "tx4 rx4:short" << qint64(6);
        QTest::newRow("a ring of one") << 1 << "tx1 rx1:ok | tx2"
                                       << "tx2" << qint64(2);
    }
    void ring() {
        QFETCH(int, capacity);
        QFETCH(QString, script);
        TrafficLog log(capacity);
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
        play(log, script);
        QTEST(shown(log), "kept");
        QTEST(log.dropped(), "dropped");
        QCOMPARE(log.kept(), qsizetype(log.rowCount()));
        QVERIFY(log.kept() <= capacity);
    }

    void counts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<double>("faultShare");
        QTest::newRow("nothing") << "" << Counts{0, 0, 0, 0, 0, 0, 0} << 0.0;
        QTest::newRow("requests alone count nothing") << "tx1 tx1" << Counts{0, 0, 0, 0, 0, 0, 0} << 0.0;
        QTest::newRow("one of each")
            << "rx1:ok rx1:crc rx1:no-reply rx1:exception-02 rx1:short rx1:other-address rx1:too-long"
            << Counts{1, 1, 1, 1, 1, 1, 1} << 6.0 / 7.0;
        QTest::newRow("the rest is other")
            << "rx1:other-function rx1:malformed rx1:line-busy rx1:port-lost rx1:cancelled rx1:-"
            << Counts{0, 0, 0, 0, 0, 0, 6} << 1.0;
        QTest::newRow("a request never written counts")
            << "tx1:not-open tx1:write-failed tx1 rx1:ok" << Counts{1, 0, 0, 0, 0, 0, 2} << 2.0 / 3.0;
        QTest::newRow("every exception code") << "rx1:exception-01 rx1:exception-02 rx1:exception-0B rx1:ok"
                                              << Counts{1, 0, 0, 3, 0, 0, 0} << 0.75;
    }
    void counts() {
        QFETCH(QString, script);
        QFETCH(double, faultShare);
        TrafficLog log;
        play(log, script);
        QTEST(countsOf(log), "counts");
        QCOMPARE(log.counts().faultShare(), faultShare);
    }

    // Counts run on for the rows the ring no longer keeps.
    void countsOutliveTheRing() {
        TrafficLog log(2);
        play(log, "tx1 rx1:crc | tx1 rx1:ok | tx1 rx1:no-reply");
        QCOMPARE(countsOf(log), (Counts{1, 1, 1, 0, 0, 0, 0}));
        QCOMPARE(log.dropped(), qint64(4));
    }

    void filter_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("before"); // rows before the filter is set
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<int>("address");   // -1: any
        QTest::addColumn<QString>("after"); // rows after it
        QTest::addColumn<QString>("kept");
        const QString mixed = "tx1 rx1:ok tx7 rx7:crc tx1 rx1:no-reply tx7 rx7:ok tx1:not-open";
        QTest::newRow("none") << 100 << mixed << "all" << -1 << "" << mixed;
        QTest::newRow("an address") << 100 << mixed << "all" << 7 << ""
                                    << "tx7 rx7:crc tx7 rx7:ok";
        QTest::newRow("faults") << 100 << mixed << "faults" << -1 << ""
                                << "rx7:crc rx1:no-reply tx1:not-open";
        QTest::newRow("faults of one address") << 100 << mixed << "faults" << 1 << ""
                                               << "rx1:no-reply tx1:not-open";
        // Bits from the right: good, crc, silence, exception, short, other address, other.
        QTest::newRow("crc alone") << 100 << mixed << "0000010" << -1 << ""
                                   << "rx7:crc";
        QTest::newRow("rows after the filter")
            << 100 << "tx1 rx1:ok"
            << "0000100" << -1 << "tx1 rx1:no-reply | tx1 rx1:ok tx2 rx2:no-reply"
            << "rx1:no-reply rx2:no-reply";
        QTest::newRow("the ring drops rows shown")
            << 4 << "tx1 rx1:crc"
            << "0000010" << -1 << "tx1 rx1:ok | tx1 rx1:crc | tx1 rx1:ok"
            << "rx1:crc";
        QTest::newRow("the ring drops rows hidden and shown")
            << 4 << "tx1 rx1:ok"
            << "0000010" << -1 << "tx1 rx1:crc tx1 rx1:ok | tx1 rx1:crc"
            << "rx1:crc";
        QTest::newRow("the ring drops rows hidden")
            << 6 << "tx1 rx1:ok"
            << "0000010" << -1 << "tx1 rx1:crc | tx1 rx1:ok | tx1 rx1:crc"
            << "rx1:crc rx1:crc";
    }
    void filter() {
        QFETCH(int, capacity);
        QFETCH(QString, before);
        QFETCH(QString, verdicts);
        QFETCH(int, address);
        QFETCH(QString, after);
        TrafficLog log(capacity);
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
        play(log, before);
        log.setFilter(filterOf(verdicts, address));
        play(log, after);
        QTEST(shown(log), "kept");
        // A row found again by its number, as a view finds the row it highlights; one before the
        // first shown is hidden or gone.
        for (int row = 0; row < log.rowCount(); ++row)
            QCOMPARE(log.shownRowOf(log.sequenceOf(row)), row);
        if (log.rowCount() > 0)
            QCOMPARE(log.shownRowOf(log.sequenceOf(0) - 1), -1);
        // Lifted, every row kept shows again.
        log.setFilter({});
        QCOMPARE(qsizetype(log.rowCount()), log.kept());
    }

    void pauseAndClear() {
        TrafficLog log;
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
        log.append({.atMs = 1, .address = 1});
        log.setPaused(true); // what came before is kept
        TrafficWindow window(log);
        play(log, "tx1 rx1:ok");
        QCOMPARE(shown(log), QString("tx1"));
        QCOMPARE(log.skipped(), qint64(2));
        // The rows going by are told while the pause lasts, not once it ends.
        QVERIFY2(window.findChild<QLabel*>("note")->text().contains(QStringLiteral("暂停期间未记录 2 行")),
                 qPrintable(window.findChild<QLabel*>("note")->text()));
        QCOMPARE(log.counts().total(), qint64(0));
        log.setPaused(false);
        play(log, "rx1:crc");
        QCOMPARE(shown(log), QString("tx1 rx1:crc"));
        QCOMPARE(log.addresses(), QList<quint8>{1});
        log.clear();
        QCOMPARE(log.rowCount(), 0);
        QCOMPARE(log.counts().total(), qint64(0));
        QCOMPARE(log.skipped(), qint64(0));
        QVERIFY(log.addresses().isEmpty());
        play(log, "tx2 rx2:ok");
        QCOMPARE(shown(log), QString("tx2 rx2:ok"));
    }

    // Rows wait for the next tick, then reach the view together.
    void rowsComeInBatches() {
        TrafficLog log;
        int inserts = 0;
        connect(&log, &QAbstractItemModel::rowsInserted, this, [&] { ++inserts; });
        for (int i = 0; i < 50; ++i)
            log.append({.atMs = i, .address = 1});
        QCOMPARE(log.rowCount(), 0);
        QTRY_COMPARE(log.rowCount(), 50);
        QCOMPARE(inserts, 1);
    }

    // The view follows the newest rows; scrolled up, it keeps the rows being read in place while
    // more come and older ones drop out of the ring, until those go too.
    void viewFollowsOrStays() {
        TrafficLog log(60);
        TrafficRowsView view(log);
        view.resize(400, 10 * view.rowHeight() + 40);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int inSight = view.rowsInSight();
        QVERIFY(inSight >= 5 && inSight < 30);
        play(log, QStringList(20, "tx1 rx1:ok").join(u' ')); // 40 rows
        QVERIFY(view.following());
        QCOMPARE(view.firstRow(), 40 - inSight);
        QTest::keyClick(&view, Qt::Key_PageUp); // as a reader does
        QVERIFY(!view.following());
        QCOMPARE(view.firstRow(), 40 - 2 * inSight);
        view.verticalScrollBar()->setValue(5);
        const qint64 reading = log.shownRow(5).atMs;
        play(log, QStringList(5, "tx1 rx1:ok").join(u' ')); // 50: none dropped
        QCOMPARE(log.shownRow(view.firstRow()).atMs, reading);
        play(log, QStringList(8, "tx1 rx1:ok").join(u' ')); // 66: the six oldest dropped
        QCOMPARE(log.dropped(), qint64(6));
        QCOMPARE(view.firstRow(), 0); // the row read went, the oldest kept is at the top
        view.showNewest();
        QCOMPARE(view.firstRow(), log.rowCount() - inSight);
        play(log, "tx1 rx1:ok");
        QVERIFY(view.following());
        QCOMPARE(view.firstRow(), log.rowCount() - inSight);
    }

    // What reaches the window's pixels, rows written straight into them and moved up as more come,
    // is what the view paints of itself whole: every row as it is, the room below the last one,
    // a fault, the row clicked, a page back.
    void rowsReachTheWindowAsPainted() {
        TrafficLog log;
        TrafficWindow window(log);
        window.resize(640, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TrafficRowsView& view = *window.findChild<TrafficRowsView*>("rows");
        const auto sameAsPainted = [&] {
            QCoreApplication::processEvents();
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            const QRect inWindow(view.viewport()->mapTo(&window, QPoint(0, 0)), view.viewport()->size());
            return screen.copy(inWindow).convertToFormat(QImage::Format_RGB32) ==
                   view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        qint64 at = 1'800'000'000'000;
        const auto polls = [&](int count, int faulty) {
            for (int poll = 0; poll < count; ++poll, at += 50) {
                QByteArray reply = QByteArray::fromHex("010310");
                for (int i = 0; i < 16; ++i)
                    reply.append(char((at / 50 * 37 + i * 11) & 0xFF));
                log.append({at, TrafficDirection::Request, 1, QByteArray::fromHex("010300000008440c")});
                log.append({at + 20, TrafficDirection::Reply, 1, reply,
                            ReplyOutcome{poll == faulty ? ReplyStatus::CrcWrong : ReplyStatus::Ok}, 20});
            }
            log.flush();
        };
        polls(3, 1);
        QVERIFY(sameAsPainted());
        for (int batch = 0; batch < 6; ++batch) {
            polls(batch + 2, batch % 3);
            QVERIFY2(sameAsPainted(), qPrintable(QStringLiteral("batch %1").arg(batch)));
        }
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(40, view.rowHeight() * 3 / 2));
        QVERIFY(sameAsPainted());
        QTest::keyClick(&view, Qt::Key_PageUp);
        QVERIFY(sameAsPainted());

        // On a screen of twice the pixels the rows go through the painter: the same rows, the
        // same backgrounds (the one clicked highlighted), each with its time written.
        const QImage shown = view.viewport()->grab().toImage();
        QImage twice(view.viewport()->size() * 2, QImage::Format_RGB32);
        twice.setDevicePixelRatio(2);
        twice.fill(Qt::blue);
        view.viewport()->render(&twice);
        for (int row = 0; row < view.rowsInSight(); ++row) {
            const int middle = row * view.rowHeight() + view.rowHeight() / 2;
            QCOMPARE(twice.pixelColor(2, 2 * middle), shown.pixelColor(1, middle));
            const QRgb background = twice.pixel(2, 2 * middle);
            bool written = false;
            for (int x = 0; x < 2 * view.header()->sectionSize(TrafficLog::TimeColumn) && !written; ++x)
                written = twice.pixel(x, 2 * middle) != background;
            QVERIFY2(written, qPrintable(QStringLiteral("row %1").arg(row)));
        }
    }

    // Over many rows a batch moves the scroll bar's handle by less than a pixel: the bar is not
    // drawn again for it. A reader's scroll moves the handle: the bar is drawn as it now is.
    void scrollBarDrawnWhenItsHandleMoves() {
        TrafficLog log(100'000);
        TrafficWindow window(log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TrafficRowsView& view = *window.findChild<TrafficRowsView*>("rows");
        play(log, QStringList(10'000, "tx1 rx1:ok").join(u' '));
        QScrollBar* bar = view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        int paints = 0;
        struct PaintCounter : QObject {
            int& paints;
            explicit PaintCounter(int& counted) : paints(counted) {}
            bool eventFilter(QObject*, QEvent* event) override {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter(paints);
        bar->installEventFilter(&counter);
        const QImage following = bar->grab().toImage(); // a paint of its own
        QTest::qWait(50);                               // and what the first rows asked for
        paints = 0;
        play(log, "tx1 rx1:ok tx1 rx1:ok");
        QCoreApplication::processEvents();
        QCOMPARE(paints, 0);
        QCOMPARE(bar->value(), bar->maximum());

        view.setFocus();
        for (int page = 0; page < 50; ++page)
            QTest::keyClick(&view, Qt::Key_PageUp);
        QVERIFY(!view.following());
        QTRY_VERIFY(paints > 0);
        QVERIFY(bar->grab().toImage() != following);
        for (int page = 0; page < 60; ++page)
            QTest::keyClick(&view, Qt::Key_PageDown);
        QTRY_VERIFY(view.following());
        QTRY_COMPARE(bar->grab().toImage(), following);
    }

    // Every column but the bytes shows its header and its texts whole, a verdict wider than its
    // header included once drawn; the bytes take the rest of the width, their header whole too.
    void columnsFit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("script");
        QTest::newRow("beside the main window") << 640 << "tx1 rx1:ok tx1 rx1:crc tx1 rx1:ok";
        QTest::newRow("a verdict wider than its header")
            << 640 << "tx1 rx1:ok tx9 rx9:other-address tx1 rx1:ok";
        // Drawn once as it streamed by, the rows in sight since all good.
        QTest::newRow("a wide verdict gone by")
            << 640 << "tx1 rx1:crc ~ " + QStringList(30, "tx1 rx1:ok").join(u' ');
        QTest::newRow("broadcast, and a request never written") << 640 << "tx0 tx1:not-open tx1";
        QTest::newRow("a wide screen") << 1200 << "tx1 rx1:exception-02 tx1 rx1:no-reply";
        QTest::newRow("narrower than the columns") << 300 << "tx1 rx1:ok tx1 rx1:short";
    }
    void columnsFit() {
        QFETCH(int, width);
        QFETCH(QString, script);
        TrafficLog log;
        TrafficWindow window(log);
        window.resize(width, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        play(log, script);
        const TrafficRowsView& view = *window.findChild<TrafficRowsView*>("rows");
        const QHeaderView& header = *view.header();
        const QFontMetrics metrics(view.viewport()->font()); // whole pixels, as cells are measured
        const auto unfit = [&] {
            QStringList faults;
            for (int column = 0; column < TrafficLog::kColumns; ++column) {
                if (header.sectionSize(column) < header.sectionSizeHint(column))
                    faults << QStringLiteral("header %1 cut").arg(column);
                if (column == TrafficLog::BytesColumn)
                    continue;
                for (int row = 0; row < log.rowCount(); ++row) {
                    const QString text = log.data(log.index(row, column), Qt::DisplayRole).toString();
                    // Inside the cell's margins, 4 pixels a side.
                    if (metrics.horizontalAdvance(text) > header.sectionSize(column) - 8)
                        faults << QStringLiteral("\"%1\" cut").arg(text);
                }
            }
            return faults.join(u',');
        };
        QTRY_COMPARE(unfit(), QString());
        const int viewport = view.viewport()->width();
        const int bytesLeft = viewport - (header.length() - header.sectionSize(TrafficLog::BytesColumn));
        if (bytesLeft >= header.sectionSizeHint(TrafficLog::BytesColumn)) {
            QCOMPARE(header.length(), viewport); // the rest, and nothing to scroll to
        } else {
            QCOMPARE(header.sectionSize(TrafficLog::BytesColumn),
                     header.sectionSizeHint(TrafficLog::BytesColumn));
            QCOMPARE(view.horizontalScrollBar()->maximum(), header.length() - viewport); // reachable
        }
    }

    // A click on a row shows it whole below the rows, every byte, wrapped, to read and copy;
    // the bytes' tooltip holds them all too, a line of 16 at most.
    void clickShowsTheRowWhole_data() {
        QTest::addColumn<TrafficDirection>("direction");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown"); // after the time
        QTest::newRow("a request") << TrafficDirection::Request << QByteArray::fromHex("010300000008440c")
                                   << ""
                                   << "　发送　地址 1　8 字节\n01 03 00 00 00 08 44 0C";
        const QByteArray longest = QByteArray(256, '\x5a');
        QTest::newRow("the longest reply")
            << TrafficDirection::Reply << longest << "ok"
            << QStringLiteral("　接收　地址 1　正常　28 ms　256 字节\n") + trafficBytesText(longest);
        QTest::newRow("an exception")
            << TrafficDirection::Reply << QByteArray::fromHex("018302c0f1") << "exception-02"
            << "　接收　地址 1　异常应答，代码 02　28 ms　5 字节\n01 83 02 C0 F1";
        QTest::newRow("a silence") << TrafficDirection::Reply << QByteArray() << "no-reply"
                                   << "　接收　地址 1　28 ms 内无应答　28 ms　0 字节";
    }
    void clickShowsTheRowWhole() {
        QFETCH(TrafficDirection, direction);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        TrafficLog log;
        TrafficWindow window(log);
        window.resize(640, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        play(log, "tx1 rx1:ok tx1 rx1:ok");
        const qint64 at = 1'800'000'123'456;
        TrafficRow clicked{at, direction, 1, bytes};
        if (!status.isEmpty())
            clicked.outcome = parseReplyStatus(status);
        if (direction == TrafficDirection::Reply)
            clicked.replyMs = 28;
        log.append(clicked);
        play(log, "tx1 rx1:ok");
        TrafficRowsView& view = *window.findChild<TrafficRowsView*>("rows");
        const QPlainTextEdit& detail = *window.findChild<QPlainTextEdit*>("detail");
        const auto yOf = [&](int row) {
            return (row - view.firstRow()) * view.rowHeight() + view.rowHeight() / 2;
        };
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(40, yOf(4)));
        QTEST(detail.toPlainText().mid(trafficTimeText(at).size()), "shown");
        QVERIFY(detail.toPlainText().startsWith(trafficTimeText(at)));
        QVERIFY(detail.isReadOnly());
        QVERIFY(detail.textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(detail.horizontalScrollBar()->maximum(), 0); // wrapped, not cut at the side
        // The row in the box is the row highlighted, and it alone.
        const QColor highlight = view.palette().color(QPalette::Highlight);
        const auto highlighted = [&](int row) {
            return view.viewport()->grab().toImage().pixelColor(1, yOf(row)) == highlight;
        };
        QTRY_VERIFY(highlighted(4));
        QVERIFY(!highlighted(3) && !highlighted(5));

        const QString tip = log.data(log.index(4, TrafficLog::BytesColumn), Qt::ToolTipRole).toString();
        QCOMPARE(tip.split(u'\n').join(u' '), bytes.isEmpty() ? QString() : trafficBytesText(bytes));
        for (const QString& line : tip.split(u'\n'))
            QVERIFY(line.size() <= 16 * 3);

        // Below the last row: nothing else is shown.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(40, yOf(log.rowCount()) + view.rowHeight()));
        QVERIFY(detail.toPlainText().startsWith(trafficTimeText(at)));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(40, yOf(0)));
        QVERIFY(detail.toPlainText().startsWith(trafficTimeText(1)));
        QTRY_VERIFY(highlighted(0));
        QVERIFY(!highlighted(4));
    }

    // "保存…": the rows shown, in the lines kr7300d --trace writes, or as CSV; a file that cannot
    // be written stays as it was.
    void saves() {
        TrafficLog log;
        play(log, "tx1 rx1:ok tx7 rx7:no-reply");
        log.setFilter(filterOf("all", 7));
        TrafficWindow window(log);
        QTemporaryDir folder;
        const QString text = folder.filePath("traffic.txt");
        QCOMPARE(window.save(text, false), QString());
        QFile textFile(text);
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(textFile.readAll()),
                 trafficLine(log.shownRow(0)) + u'\n' + trafficLine(log.shownRow(1)) + u'\n');
        QVERIFY(trafficLine(log.shownRow(1)).endsWith("  rx  -  no-reply  20 ms"));

        const QString csv = folder.filePath("traffic.csv");
        QCOMPARE(window.save(csv, true), QString());
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csvFile.readAll()).split("\r\n");
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("time,direction,address,bytes,status,reply_ms"));
        QVERIFY2(lines[1].endsWith(",tx,7,07 07 07 07 07 07 07 07,,"), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(",rx,7,,no-reply,20"), qPrintable(lines[2]));

        // Through "保存…": what came of it said in the window.
        const QString nowhere = folder.filePath("no/such/folder/traffic.txt");
        window.setFileToSave([&](QWidget*) { return TrafficWindow::SaveChoice{nowhere, false}; });
        QTest::mouseClick(window.findChild<QPushButton*>("save"), Qt::LeftButton);
        QVERIFY2(window.findChild<QLabel*>("note")->text().startsWith(QStringLiteral("无法保存")),
                 qPrintable(window.findChild<QLabel*>("note")->text()));
        QVERIFY(!QFile::exists(nowhere));
        window.setFileToSave([&](QWidget*) { return TrafficWindow::SaveChoice{csv, true}; });
        QTest::mouseClick(window.findChild<QPushButton*>("save"), Qt::LeftButton);
        QCOMPARE(window.findChild<QLabel*>("note")->text(),
                 QStringLiteral("已保存 2 行到 %1").arg(QDir::toNativeSeparators(csv)));
    }
};

QTEST_MAIN(TestTrafficLog)
#include "tst_traffic_log.moc"
