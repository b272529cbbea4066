// SPDX-License-Identifier: GPL-3.0-or-later
// The record window on the real main window and a fake port: what the polling reads, checked,
// in its table, its verdict and its file; failures on screen while polling goes on; an earlier
// recording cut off mid-row opened.

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "module/crc16.h"
#include "module/temperature.h"
#include "record/record_window.h"
#include "record/trend_cursors.h"
#include "record/trend_curve.h"
#include "record/trend_palette.h"
#include "record/trend_plot.h"
#include "record/trend_readout.h"
#include "record_rig.h"
#include "window_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <cmath>
#include <map>
#include <set>

namespace {

// The table's columns: the last value (or the value at the pointer); the lowest, highest and
// mean reading over the view; the age of the last; what the cursors read.
constexpr int kValue = 1, kMin = 2, kMax = 3, kMean = 4, kAge = 5, kCursor = 6;

QString header(RecordWindow& window, int column) {
    auto* table = window.findChild<QTableWidget*>("sensors");
    const QTableWidgetItem* item = table ? table->horizontalHeaderItem(column) : nullptr;
    return item ? item->text() : QString();
}

QString cell(RecordWindow& window, int row, int column) {
    auto* table = window.findChild<QTableWidget*>("sensors");
    const QTableWidgetItem* item = table ? table->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

QString label(RecordWindow& window, const char* name) {
    auto* found = window.findChild<QLabel*>(name);
    return found ? found->text() : QString();
}

QPushButton* button(QWidget& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Opens a recording and waits for its read to end: whether it is shown.
bool openRecording(RecordWindow& window, const QString& path) {
    QSignalSpy done(&window, &RecordWindow::recordingDone);
    window.openRecording(path);
    return done.wait(10'000) && done[0][0].toBool();
}

// A right click on a table row, then the curve menu's entry of this text: whether both came.
bool chooseInRowMenu(RecordWindow& window, int row, const QString& action) {
    auto* table = window.findChild<QTableWidget*>("sensors");
    auto* menu = window.findChild<QMenu*>("curveMenu");
    if (!table || !menu || !table->item(row, 0))
        return false;
    // The press, the context menu event the window system makes of it, the release.
    QWidget* rows = table->viewport();
    const QPoint at = table->visualItemRect(table->item(row, 0)).center();
    QTest::mousePress(rows, Qt::RightButton, {}, at);
    QContextMenuEvent asked(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
    QApplication::sendEvent(rows, &asked);
    QTest::mouseRelease(rows, Qt::RightButton, {}, at);
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    for (QAction* entry : menu->actions())
        if (entry->text() == action) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            return QTest::qWaitFor([menu] { return !menu->isVisible(); });
        }
    menu->close();
    return false;
}

// The stretch of line in a sensor cell, along its middle: its colour and how many dashes it has.
std::pair<QColor, int> lineSampleOf(const QTableWidget* table, int row) {
    const QImage image = table->item(row, 0)->icon().pixmap(table->iconSize()).toImage();
    const int y = image.height() / 2;
    QColor colour;
    int dashes = 0;
    bool inDash = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool drawn = image.pixelColor(x, y).alpha() > 128;
        if (drawn && !inDash) {
            ++dashes;
            colour = image.pixelColor(x, y);
        }
        inDash = drawn;
    }
    return {colour, dashes};
}

// The record window on an exchange of its own and a clock the test moves, shown: polls of three
// sensors every half second.
struct LiveRig {
    ExchangeTap tap;
    FakeSerialLink link;
    ExchangeTracker exchange{tap, link};
    ManualClock clock;
    RecordWindow window{exchange, link, nullptr, [this] { return clock(); }};
    double first = 0; // the first reply's time, in seconds
    double last = 0;

    // The tap tells only of requests written to an open port.
    LiveRig() {
        link.setPortOpen(true);
        window.show();
    }
    void poll(int count, quint16 second = 3000) {
        for (int i = 0; i < count; ++i) {
            emit tap.requestWritten(registerReadFrame(1, 3, 0, 3));
            clock.now = clock.now.addMSecs(500);
            emit tap.replyRead(registerReply(1, 3, {2000, second, 2500}));
            last = double(clock.now.toMSecsSinceEpoch()) / 1000.0;
            if (first == 0)
                first = last;
        }
    }
    QCPGraph* graph(const QString& name) {
        for (int g = 0; g < window.plot()->graphCount(); ++g)
            if (window.plot()->graph(g)->name() == name)
                return window.plot()->graph(g);
        return nullptr;
    }
};

// The record window on an exchange of its own and a clock the test moves, driven by a script of
// steps, each a word and its number where it has one:
//   a7        the polls that follow ask address 7
//   r3+4      ... registers 3 to 6 (sensors 4 to 7)
//   every2000 ... 2 s apart (500 ms to begin with)
//   ok10      ten good polls, each sensor's value its sensor number plus the poll's
//   crc3      three replies spoilt on the line
//   wait20    20 s without a poll
//   lose      the port lost;  close  closed;  open  opened again;  port5  closed, COM5 taken and
//             opened at once
// Every run of good polls is a stretch of readings of its module.
struct ScriptRig : LiveRig {
    struct Stretch {
        quint8 address;
        int firstSensor, lastSensor;
        double from, to; // seconds
    };
    quint8 address = 1;
    quint16 firstRegister = 0, registerCount = 3;
    int everyMs = 500;
    int polls = 0;
    std::vector<Stretch> stretches;
    std::map<double, int> goodPolls; // time: the poll's number, which its values carry

    ScriptRig() { link.setPortOpen(true); }
    double now() const { return double(clock.now.toMSecsSinceEpoch()) / 1000.0; }
    void pollOnce(bool good) {
        emit tap.requestWritten(registerReadFrame(address, 3, firstRegister, registerCount));
        clock.now = clock.now.addMSecs(everyMs);
        QList<quint16> words;
        for (int r = firstRegister; r < firstRegister + registerCount; ++r)
            words << quint16(100 * sensorOfRegister(r) + polls % 50);
        QByteArray reply = buildReply(RegisterReply{address, 3, words});
        if (!good)
            reply[3] = char(reply[3] ^ 0x10);
        emit tap.replyRead(reply);
        if (good)
            goodPolls[now()] = polls;
        ++polls;
    }
    // What a poll numbered `poll` read of `sensor`, as the table writes it.
    static QString value(int sensor, int poll) { return temperatureText(quint16(100 * sensor + poll % 50)); }
    // What `sensor` read at `time` by the polls of one module: on a stretch, the nearer of the
    // polls either side; else a poll within `reach` seconds; nothing in a gap.
    QString valueAt(int sensor, double time, double reach) const {
        const auto after = goodPolls.upper_bound(time);
        const auto before = after == goodPolls.begin() ? goodPolls.end() : std::prev(after);
        const bool bothSides = before != goodPolls.end() && after != goodPolls.end();
        if (bothSides && stretchOf(address, sensor, before->first) >= 0 &&
            stretchOf(address, sensor, before->first) == stretchOf(address, sensor, after->first))
            return value(sensor,
                         time - before->first <= after->first - time ? before->second : after->second);
        for (auto it : {before, after})
            if (it != goodPolls.end() && std::abs(it->first - time) <= reach)
                return value(sensor, it->second);
        return {};
    }
    // Where each curve of the module shown breaks wrongly: a point drawn where nothing was read,
    // a line across a gap, a stretch not drawn, a stretch of one poll without its dot; empty
    // when none does.
    QString wrongBreaks(quint8 module) {
        window.redrawNow();
        QCustomPlot* plot = window.plot();
        for (int g = 0; g < plot->graphCount(); ++g) {
            QCPGraph* graph = plot->graph(g);
            const int sensor = graph->name().mid(1).toInt();
            std::map<int, int> drawnIn; // points a stretch
            int last = -1;              // the stretch of the point before; -1 after a break
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
                if (std::isnan(it->value)) {
                    last = -1;
                    continue;
                }
                const int stretch = stretchOf(module, sensor, it->key);
                const QString where =
                    QString("address %1 %2 at %3").arg(module).arg(graph->name()).arg(it->key, 0, 'f', 3);
                if (stretch < 0)
                    return "drawn where nothing was read: " + where;
                if (last >= 0 && last != stretch)
                    return "joined across a gap: " + where;
                last = stretch;
                ++drawnIn[stretch];
            }
            const auto* curve = qobject_cast<TrendCurve*>(graph);
            if (!curve)
                return "no trend curve";
            std::map<int, int> dotted; // dots a stretch
            for (const QCPGraphData& dot : curve->dots())
                ++dotted[stretchOf(module, sensor, dot.key)];
            for (size_t i = 0; i < stretches.size(); ++i) {
                const Stretch& s = stretches[i];
                if (s.address != module || sensor < s.firstSensor || sensor > s.lastSensor)
                    continue;
                const QString where = QString("%1 in stretch %2").arg(graph->name()).arg(i);
                if (drawnIn[int(i)] == 0)
                    return where + ": not drawn";
                // A slower pace after a pause breaks off its first reading, whose dot shows it.
                if (s.to - s.from < 1e-6 && dotted[int(i)] == 0)
                    return where + ": alone, no dot";
                if (s.to - s.from >= 1e-6 && drawnIn[int(i)] <= dotted[int(i)])
                    return where + ": no line";
            }
        }
        return {};
    }
    void run(const QString& script) {
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            const qsizetype digit = step.indexOf(QRegularExpression("[0-9]"));
            const QString word = digit < 0 ? step : step.left(digit);
            const QString number = digit < 0 ? QString() : step.mid(digit);
            if (word == "a") {
                address = quint8(number.toInt());
            } else if (word == "r") {
                firstRegister = quint16(number.section('+', 0, 0).toInt());
                registerCount = quint16(number.section('+', 1, 1).toInt());
            } else if (word == "every") {
                everyMs = number.toInt();
            } else if (word == "ok") {
                const double from = now() + everyMs / 1000.0;
                for (int i = 0; i < number.toInt(); ++i)
                    pollOnce(true);
                stretches.push_back({address, sensorOfRegister(firstRegister),
                                     sensorOfRegister(firstRegister + registerCount - 1), from, now()});
            } else if (word == "crc") {
                for (int i = 0; i < number.toInt(); ++i)
                    pollOnce(false);
            } else if (word == "wait") {
                clock.now = clock.now.addSecs(number.toInt());
            } else if (word == "lose") {
                link.lose("gone");
                QTest::qWait(300); // the window looks at the port every 100 ms
            } else if (word == "open") {
                link.setPortOpen(true);
            } else if (word == "close") {
                link.setPortOpen(false);
                QTest::qWait(300);
            } else if (word == "port") {
                link.setPortOpen(false);
                link.setCommPort(qint16(number.toInt()));
                link.setPortOpen(true);
            } else {
                QTest::qFail(qPrintable("no such step: " + step), __FILE__, __LINE__);
            }
        }
    }
    // The stretch of `address` that holds a reading of `sensor` at `time`; -1 for none.
    int stretchOf(quint8 at, int sensor, double time) const {
        for (size_t i = 0; i < stretches.size(); ++i) {
            const Stretch& s = stretches[i];
            if (s.address == at && sensor >= s.firstSensor && sensor <= s.lastSensor &&
                time >= s.from - 1e-6 && time <= s.to + 1e-6)
                return int(i);
        }
        return -1;
    }
};

} // namespace

class TestRecordWindow : public QObject {
    Q_OBJECT

private slots:
    // A folder not made yet (no recording so far) must not send the dialog to the working folder
    // with the folder's name for a file.
    void dialogStart_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("start"); // below the test's folder
        QTest::newRow("folder there") << "made" << true << "made/";
        QTest::newRow("folder not made") << "made/later/records" << true << "made/";
        QTest::newRow("file in a folder there") << "made/trend.png" << false << "made/trend.png";
        QTest::newRow("file in a folder not made") << "made/later/trend.png" << false << "made/trend.png";
    }
    void dialogStart() {
        QFETCH(QString, path);
        QFETCH(bool, folder);
        QFETCH(QString, start);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("made"));
        QCOMPARE(dialogStartFor(dir.filePath(path), folder), dir.filePath(start));
    }

    // Values come from good replies only; every reply's verdict is shown; the port and its
    // speed are named.
    void tableAndVerdict() {
        WindowRig rig;
        Form& form = rig.form();
        RecordWindow& window = rig.window->openRecord();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(label(window, "port").contains("COM4"));
        QVERIFY(label(window, "port").contains("19200"));
        form.txtStationID->setText("1");
        form.txtDataLength->setText("3");

        form.comDoOnce->click();
        rig.link.deliver(registerReply(1, 3, {2500, 0xFFFF, 65336}));
        window.refresh();
        QCOMPARE(cell(window, 0, 0), QString("1"));
        QCOMPARE(cell(window, 0, 1), QString("25.00"));
        QCOMPARE(cell(window, 1, 1), QString("无传感器"));
        QCOMPARE(cell(window, 2, 1), QString("-2.00"));
        QVERIFY(cell(window, 0, kAge).endsWith(" s"));
        QVERIFY(cell(window, 1, kAge) == "—");
        QVERIFY(label(window, "verdict").contains("正常"));

        // A corrupt reply and one from another module change no value.
        QByteArray corrupt = registerReply(1, 3, {9900, 9900, 9900});
        corrupt[3] = char(corrupt[3] ^ 0x10);
        form.comDoOnce->click();
        rig.link.deliver(corrupt);
        window.refresh();
        QVERIFY(label(window, "verdict").contains("CRC"));
        QCOMPARE(cell(window, 0, 1), QString("25.00"));
        form.comDoOnce->click();
        rig.link.deliver(registerReply(7, 3, {9900, 9900, 9900}));
        window.refresh();
        QVERIFY(label(window, "verdict").contains("其他地址"));
        QCOMPARE(cell(window, 2, 1), QString("-2.00"));
        // The main window itself shows what it always showed.
        QCOMPARE(form.txtValue[0]->text(), QString("99.00"));

        // An exception reply is shorter than the window waits for: it stays unread on the line
        // and is judged when the next request is about to discard it, when that comes before
        // the reply's time on the line has passed.
        QSignalSpy polled(&window.watcher(), &PollWatcher::polled);
        form.comDoOnce->click();
        rig.link.deliver(withModbusCrc(QByteArray::fromHex("018302")));
        form.comDoOnce->click();
        QCOMPARE(polled.size(), 1);
        QCOMPARE(polled[0][0].value<Poll>().outcome.status, ReplyStatus::Exception);
        QCOMPARE(polled[0][0].value<Poll>().outcome.exceptionCode, quint8(2));
    }

    // A file that cannot be written is on screen at once; the polls go on and the values
    // still reach the table and the main window.
    void writeFailureOnScreenPollingGoesOn() {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        WindowRig rig;
        Form& form = rig.form();
        RecordWindow& window = rig.window->openRecord();
        window.startRecording("/dev/full");
        form.txtStationID->setText("1");
        form.txtDataLength->setText("2");
        form.txtTimerSet->setText("50");
        QSignalSpy polled(&window.watcher(), &PollWatcher::polled);
        form.cmdOneM->click();
        // Each reply answers the request out last; on a busy machine several ticks may have
        // passed without one, and each of those is a row too.
        for (int poll = 1; poll <= 4; ++poll) {
            const qsizetype sent = rig.link.frames.size();
            QTRY_VERIFY(rig.link.frames.size() > sent);
            rig.link.deliver(registerReply(1, 3, {quint16(2500 + poll), 2600}));
            QVERIFY(label(window, "problem").contains("/dev/full"));
        }
        form.cmdStopOnce->click();
        window.refresh();
        QCOMPARE(cell(window, 0, 1), QString("25.04"));
        QCOMPARE(form.txtValue[0]->text(), QString("25.04"));
        QVERIFY(polled.size() >= 4);
        QCOMPARE(window.recorder().rowsLost(), polled.size());
        QVERIFY(label(window, "rows").contains(QString("%1 行未写入").arg(polled.size())));
    }

    // "开始记录" and "停止记录": rows as they come, the file and its count on screen.
    void startAndStop() {
        WindowRig rig;
        QTemporaryDir folder;
        Form& form = rig.form();
        RecordWindow& window = rig.window->openRecord();
        window.recorder().setFolder(folder.path());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* record = window.findChild<QPushButton*>("recordButton");
        QCOMPARE(record->text(), QString("开始记录"));
        QTest::mouseClick(record, Qt::LeftButton);
        QCOMPARE(record->text(), QString("停止记录"));
        form.txtStationID->setText("1");
        form.comDoOnce->click();
        rig.link.deliver(registerReply(1, 3, {2500}));
        form.comDoOnce->click();
        rig.link.deliver(registerReply(1, 3, {2501}));
        window.refresh();
        QVERIFY(label(window, "file").contains(QDir::toNativeSeparators(folder.path())));
        QVERIFY(label(window, "rows").startsWith("2 行"));
        record->setFocus();
        QTest::keyClick(record, Qt::Key_Space);
        QCOMPARE(record->text(), QString("开始记录"));
        form.comDoOnce->click();
        rig.link.deliver(registerReply(1, 3, {2502}));
        QFile file(window.recorder().currentFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 3);
    }

    // An earlier recording cut off mid-row opens with the cut row left out; the live trend
    // comes back.
    void cutOffRecordingOpens() {
        WindowRig rig;
        QTemporaryDir folder;
        const QString path = folder.filePath("cut.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("time,address,status,S1,S2\r\n"
                   "2026-12-16T10:00:00.000,1,ok,25.00,\r\n"
                   "2026-12-16T10:00:00.100,1,crc error,,\r\n"
                   "2026-12-16T10:00:00.200,1,ok,25.50,30.00\r\n"
                   "2026-12-16T10:00:00.300,1,ok,99.9");
        file.close();
        RecordWindow& window = rig.window->openRecord();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(openRecording(window, path));
        QVERIFY(window.windowTitle().contains("cut.csv"));
        QVERIFY(label(window, "problem").contains("1 行"));
        window.redrawNow(); // redraws are spaced by what the last one cost
        QCustomPlot* plot = window.plot();
        QCOMPARE(plot->graphCount(), 2);
        double highest = -1000;
        for (int g = 0; g < plot->graphCount(); ++g)
            for (auto it = plot->graph(g)->data()->constBegin(); it != plot->graph(g)->data()->constEnd();
                 ++it)
                highest = std::max(highest, it->value);
        QCOMPARE(highest, 30.0); // 99.9 was the cut row

        QVERIFY(!openRecording(window, folder.filePath("missing.csv")));
        QVERIFY(label(window, "problem").contains("missing.csv"));
    }

    // "打开记录…" comes back at once, the read's progress and a cancel on screen; polls reach the
    // file, the table and the live trend meanwhile. The recording is drawn once read; over days,
    // the time axis tells the days apart.
    void readInTheBackground() {
        LiveRig rig;
        QTemporaryDir folder;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.clock.now = QDateTime(QDate(2026, 12, 16), QTime(12, 0)); // no new file at midnight
        rig.window.recorder().setFolder(folder.path());
        rig.window.startRecording();
        const QString path = folder.filePath("days.csv");
        QVERIFY(writeFile(path, "time,address,status,detail,T1\r\n"
                                "2026-12-14T12:00:00.000,1,ok,,21.00\r\n"
                                "2026-12-15T12:00:00.000,1,ok,,22.00\r\n"
                                "2026-12-16T12:00:00.000,1,ok,,23.00\r\n"));
        QSignalSpy done(&rig.window, &RecordWindow::recordingDone);
        rig.window.openRecording(path);
        auto* reading = rig.window.findChild<QWidget*>("reading");
        QVERIFY(reading && reading->isVisible());
        QVERIFY(button(*reading, "取消"));
        rig.poll(4);
        rig.window.refresh();
        QCOMPARE(rig.window.recorder().rowsInFile(), 4);
        QCOMPARE(cell(rig.window, 0, 1), QString("20.00"));
        QCOMPARE(rig.window.histories().find(1)->trend().samples(1)->size(), size_t(4));

        QVERIFY(done.wait(10'000));
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(!reading->isVisible());
        QVERIFY(rig.window.windowTitle().contains("days.csv"));
        rig.window.redrawNow();
        const QStringList ticks = rig.window.plot()->xAxis->tickVectorLabels();
        QVERIFY(ticks.size() >= 2);
        QVERIFY2(QSet<QString>(ticks.begin(), ticks.end()).size() == ticks.size(),
                 qPrintable(ticks.join(" | ")));
    }

    // "取消" drops the read and the plot stays live; a recording opened while another is read
    // takes its place, and only it is drawn.
    void cancelledReadNeverShows() {
        LiveRig rig;
        QTemporaryDir folder;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(4);
        const QString first = folder.filePath("first.csv");
        const QString second = folder.filePath("second.csv");
        QVERIFY(writeFile(first, "time,address,status,detail,T7\r\n2026-12-14T12:00:00.000,1,ok,,71.00\r\n"));
        QVERIFY(
            writeFile(second, "time,address,status,detail,T8\r\n2026-12-14T12:00:00.000,1,ok,,81.00\r\n"));
        QSignalSpy done(&rig.window, &RecordWindow::recordingDone);
        rig.window.openRecording(first);
        QTest::mouseClick(button(rig.window, "取消"), Qt::LeftButton);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(!rig.window.readingRecording());
        QVERIFY(!rig.window.findChild<QWidget*>("reading")->isVisible());
        QCOMPARE(rig.window.windowTitle(), QString("温度记录"));

        rig.window.openRecording(first);
        rig.window.openRecording(second);
        QVERIFY(done.wait(10'000));
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[1][0].toBool(), true);
        QVERIFY(rig.window.windowTitle().contains("second.csv"));
        QTest::qWait(100); // room for a dropped read to come late, which it must not
        QCOMPARE(done.size(), 2);
        rig.window.redrawNow();
        QVERIFY(rig.graph("S8") && !rig.graph("S8")->data()->isEmpty());
        QVERIFY(!rig.graph("S7"));
    }

    // A span button shows that span up to the newest poll; one longer than what was seen, and
    // "全部", start just before the first reading.
    void spanButtons_data() {
        QTest::addColumn<int>("polls"); // half a second apart
        QTest::addColumn<QString>("span");
        QTest::addColumn<double>("seconds"); // shown before the newest poll; 0 from the first
        QTest::newRow("1 min of 2.5") << 300 << "1 分钟" << 60.0;
        QTest::newRow("1 min of 0.5") << 60 << "1 分钟" << 0.0;
        QTest::newRow("10 min of 2.5") << 300 << "10 分钟" << 0.0;
        QTest::newRow("1 h of 2.5") << 300 << "1 小时" << 0.0;
        QTest::newRow("all of 2.5") << 300 << "全部" << 0.0;
    }
    void spanButtons() {
        QFETCH(int, polls);
        QFETCH(QString, span);
        QFETCH(double, seconds);
        LiveRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(polls);
        // Another span first, so the click changes something.
        QTest::mouseClick(button(rig.window, span == "全部" ? "1 分钟" : "全部"), Qt::LeftButton);
        QTest::mouseClick(button(rig.window, span), Qt::LeftButton);
        QVERIFY(button(rig.window, span)->isChecked());
        // From the first reading, a little room before it.
        const double from = seconds > 0 ? rig.last - seconds : rig.first - (rig.last - rig.first) * 0.02;
        // Redraws are spaced by what the last one cost; the next tick brings it.
        QTRY_VERIFY(std::abs(rig.window.plot()->xAxis->range().lower - from) < 1e-3);
        QVERIFY(rig.window.plot()->xAxis->range().upper > rig.last);
    }

    // A right click on a sensor's row offers the curve menu: all, none, only it, it hidden. The
    // sensor cell turns grey while its curve is hidden, and the right click highlights nothing;
    // the value range follows the curves shown, the time axis the newest poll.
    void rowMenuShowsAndHidesCurves_data() {
        QTest::addColumn<QString>("action"); // on S2's row, S3 hidden before
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("all") << "显示全部曲线" << QList<bool>{true, true, true};
        QTest::newRow("none") << "隐藏全部曲线" << QList<bool>{false, false, false};
        QTest::newRow("only this") << "只显示 S2" << QList<bool>{false, true, false};
        QTest::newRow("this hidden") << "隐藏 S2" << QList<bool>{true, false, false};
    }
    void rowMenuShowsAndHidesCurves() {
        QFETCH(QString, action);
        QFETCH(QList<bool>, shown);
        LiveRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(20, 8000); // S2 reads 80 °C, the others 20 and 25
        rig.window.refresh();
        rig.window.redrawNow();
        QCustomPlot* plot = rig.window.plot();
        QVERIFY(plot->yAxis->range().upper > 80);
        rig.window.trend().setCurveShown(3, false);
        auto* table = rig.window.findChild<QTableWidget*>("sensors");
        QCOMPARE(table->item(2, 0)->foreground().color(), QColor(Qt::gray));

        QVERIFY(chooseInRowMenu(rig.window, 1, action));
        for (int s = 1; s <= 3; ++s) {
            QCOMPARE(rig.window.trend().curveShown(s), shown[s - 1]);
            const QColor colour = shown[s - 1] ? trendColour(s) : QColor(Qt::gray);
            QCOMPARE(table->item(s - 1, 0)->foreground().color(), colour);
            QCOMPARE(lineSampleOf(table, s - 1).first, colour);
            QCOMPARE(table->item(s - 1, kValue)->foreground().color(), trendColour(s));
        }
        QCOMPARE(rig.window.trend().highlighted(), 0);
        if (shown.contains(true))
            QTRY_COMPARE(plot->yAxis->range().upper > 80, shown[1]);
        rig.poll(60, 8000); // 30 s on: more than the room left after the newest poll
        QTRY_VERIFY(plot->xAxis->range().upper > rig.last);
    }

    // At the size the window has beside the main window on a 1366x768 screen, with 24 sensors:
    // the table is the legend, each sensor cell a stretch of its curve's line, solid or dashed as
    // the curve, none for a sensor without readings; the plot draws no legend of its own, and
    // its curves take the width that one would, at least 100 px.
    void tableIsTheLegend() {
        LiveRig rig;
        rig.window.resize(715, 620);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QList<quint16> words;
        for (int sensor = 1; sensor <= 24; ++sensor)
            words << (sensor == 3 ? kNoSensorWord : quint16(1000 * sensor));
        for (int i = 0; i < 4; ++i) {
            emit rig.tap.requestWritten(registerReadFrame(1, 3, 0, 24));
            rig.clock.now = rig.clock.now.addMSecs(500);
            emit rig.tap.replyRead(buildReply(RegisterReply{1, 3, words}));
        }
        rig.window.refresh();
        rig.window.redrawNow();
        auto* table = rig.window.findChild<QTableWidget*>("sensors");
        QCOMPARE(table->rowCount(), 24);
        for (int row = 0; row < 24; ++row) {
            const int sensor = row + 1;
            if (sensor == 3) {
                QVERIFY(table->item(row, 0)->icon().isNull());
                continue;
            }
            const auto [colour, dashes] = lineSampleOf(table, row);
            QCOMPARE(colour, trendColour(sensor));
            QVERIFY2(trendPen(sensor).style() == Qt::SolidLine ? dashes == 1 : dashes >= 2,
                     qPrintable(QString("S%1: %2 dashes").arg(sensor).arg(dashes)));
        }
        QCustomPlot* plot = rig.window.plot();
        QVERIFY(!plot->legend->visible());
        const int curves = plot->axisRect()->width();
        rig.window.trend().setOwnLegend(true);
        rig.window.redrawNow();
        rig.window.redrawNow(); // the legend fitted to the layout the first drawing made
        QVERIFY(plot->legend->visible());
        QVERIFY2(curves >= plot->axisRect()->width() + 100,
                 qPrintable(
                     QString("%1 px, %2 with the plot's legend").arg(curves).arg(plot->axisRect()->width())));
    }

    // Each table row is in its curve's colour; a click on a row highlights the curve, a second
    // click on it draws it as the others again.
    void tableRowsHighlightTheirCurves() {
        LiveRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(4);
        rig.window.refresh();
        rig.window.redrawNow();
        auto* table = rig.window.findChild<QTableWidget*>("sensors");
        QVERIFY(table && table->rowCount() == 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(table->item(row, 1)->foreground().color(), trendColour(row + 1));
        const QPoint second = table->visualItemRect(table->item(1, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(rig.window.trend().highlighted(), 2);
        QVERIFY(rig.graph("S2")->pen().widthF() > trendPen(2).widthF());
        QVERIFY(table->item(1, 0)->font().bold());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(rig.window.trend().highlighted(), 0);
        QCOMPARE(rig.graph("S2")->pen(), trendPen(2));
        QVERIFY(!table->item(1, 0)->font().bold());
    }

    // Each curve's lowest, highest and mean reading over the plot's view, in its table row, as
    // the engineer moves the view; blank for a curve hidden or with no reading in view. S1 reads
    // 20 °C throughout, S2 30 °C for five seconds and then 50 °C for five.
    void statsOfTheView_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("s1"); // 最小, 最大, 平均
        QTest::addColumn<QStringList>("s2");
        const QStringList s1{"20.00", "20.00", "20.00"}, both{"30.00", "50.00", "40.00"}, none{"", "", ""};
        QTest::newRow("all in view") << "" << s1 << both;
        QTest::newRow("two cursors set") << "cursors" << s1 << both;
        QTest::newRow("dragged to the later half")
            << "drag 0.5" << s1 << QStringList{"50.00", "50.00", "50.00"};
        QTest::newRow("dragged past every reading") << "drag 1" << none << none;
        QTest::newRow("S2 hidden from its row") << "hide S2" << s1 << none;
    }
    void statsOfTheView() {
        QFETCH(QString, action);
        QFETCH(QStringList, s1);
        QFETCH(QStringList, s2);
        LiveRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(10, 3000);
        rig.poll(10, 5000);
        rig.window.refresh();
        rig.window.redrawNow();
        QCustomPlot* plot = rig.window.plot();
        const QRect area = plot->axisRect()->rect();
        if (action == "cursors") {
            for (double fraction : {0.3, 0.7})
                QTest::mouseClick(plot, Qt::LeftButton, {},
                                  QPoint(area.left() + qRound(area.width() * fraction), area.center().y()));
            QVERIFY(rig.window.trend().cursors().b());
        } else if (action.startsWith("drag")) {
            // Time moves left under the pointer by this share of the axis.
            const int by = qRound(area.width() * action.section(' ', 1).toDouble());
            const QPoint from(area.right() - 1, area.center().y());
            QTest::mousePress(plot, Qt::LeftButton, {}, from);
            QTest::mouseMove(plot, from - QPoint(by / 2, 0));
            QTest::mouseMove(plot, from - QPoint(by, 0));
            QTest::mouseRelease(plot, Qt::LeftButton, {}, from - QPoint(by, 0));
        } else if (action == "hide S2") {
            QVERIFY(chooseInRowMenu(rig.window, 1, "隐藏 S2"));
        }
        const auto stats = [&rig](int row) {
            return QStringList{cell(rig.window, row, kMin), cell(rig.window, row, kMax),
                               cell(rig.window, row, kMean)};
        };
        QTRY_COMPARE(stats(0), s1);
        QTRY_COMPARE(stats(1), s2);
    }

    // The pointer over the plot, no button held, reads the values under it into the table; the
    // wheel zooms the time axis, which then stays where the engineer put it while polls go on.
    void pointerReadoutAndWheelZoom() {
        LiveRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.poll(20);
        rig.window.redrawNow();
        QCustomPlot* plot = rig.window.plot();
        const QPoint at(qRound(plot->xAxis->coordToPixel(rig.first + 5.0)), plot->axisRect()->center().y());
        QTest::mouseMove(plot, at);
        QTRY_COMPARE(header(rig.window, kValue), QString("指针处 °C"));
        QCOMPARE((QStringList{cell(rig.window, 0, kValue), cell(rig.window, 1, kValue),
                              cell(rig.window, 2, kValue)}),
                 (QStringList{"20.00", "30.00", "25.00"}));

        const double before = plot->xAxis->range().size();
        QWheelEvent wheel(at, plot->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        QVERIFY(plot->xAxis->range().size() < before);
        const QCPRange zoomed = plot->xAxis->range();
        rig.poll(40); // 20 s on
        rig.window.redrawNow();
        QCOMPARE(plot->xAxis->range().lower, zoomed.lower);
        QVERIFY(plot->xAxis->range().upper < rig.last);
    }

    // Wherever readings went missing, every curve breaks: each module's plot draws a point only
    // where one of its stretches of readings was, two points joined by a line are of the same
    // stretch, and every curve is drawn in each stretch that read it: a stretch of one poll as
    // a dot, a longer one as a line.
    void curvesBreakWhereReadingsWentMissing_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("the address changes") << "ok10 a7 ok10 a1 ok10";
        QTest::newRow("the address changes after minutes") << "ok10 wait300 a7 ok10";
        QTest::newRow("a silence longer than a few polls") << "ok10 wait2 ok10";
        QTest::newRow("faulty replies") << "ok10 crc2 ok10";
        QTest::newRow("the port lost and reopened") << "ok10 lose open ok10";
        QTest::newRow("another port") << "ok10 port5 ok10";
        QTest::newRow("polling stopped and started slower") << "ok10 wait20 every2000 ok10";
        QTest::newRow("another register range") << "r0+3 ok10 r3+3 ok10 r0+3 ok10";
        QTest::newRow("two modules taking turns") << "ok5 a7 ok5 a1 ok5 a7 ok5 a1 wait5 ok5";
        QTest::newRow("one good poll between faulty ones") << "ok10 crc2 ok1 crc2 ok10";
        QTest::newRow("one poll before the address changed") << "ok1 a7 ok10";
    }
    void curvesBreakWhereReadingsWentMissing() {
        QFETCH(QString, script);
        ScriptRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.run(script);
        QTest::mouseClick(button(rig.window, "全部"), Qt::LeftButton);
        std::set<quint8> addresses;
        for (const ScriptRig::Stretch& s : rig.stretches)
            addresses.insert(s.address);
        QCOMPARE(rig.window.histories().addresses(), std::vector<quint8>(addresses.begin(), addresses.end()));
        for (quint8 address : addresses) {
            rig.window.chooseModule(address);
            const QString wrong = rig.wrongBreaks(address);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // The pointer over the curves: the table's value column, its header saying so, reads each
    // curve where the pointer is, from the polls either side on a line, blank in a gap, a lone
    // reading under its dot; the pointer gone, the latest values are back. However many sensors
    // read, the plot keeps its size all the while, so the curves stay under the pointer.
    void pointerReadsIntoTheTable_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("at"); // seconds from the start
        QTest::addColumn<bool>("reads");
        QTest::newRow("on a line") << "ok20" << 5.2 << true;
        QTest::newRow("on a line, 24 sensors") << "r0+24 ok20" << 5.2 << true;
        QTest::newRow("a silence") << "r0+24 ok10 wait30 ok10" << 20.0 << false;
        QTest::newRow("just past a stretch, into a silence") << "r0+24 ok10 wait30 ok10" << 5.6 << false;
        QTest::newRow("failed polls") << "ok10 crc6 ok10" << 6.75 << false;
        QTest::newRow("a lone reading") << "r0+24 ok10 crc3 ok1 crc3 ok10" << 7.0 << true;
    }
    void pointerReadsIntoTheTable() {
        QFETCH(QString, script);
        QFETCH(double, at);
        QFETCH(bool, reads);
        ScriptRig rig;
        rig.window.resize(1100, 640);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        const double start = rig.now();
        rig.run(script);
        QTest::mouseClick(button(rig.window, "全部"), Qt::LeftButton);
        rig.window.refresh();
        rig.window.redrawNow();
        QCustomPlot* plot = rig.window.plot();
        auto* table = rig.window.findChild<QTableWidget*>("sensors");
        QTest::qWait(50); // the table's new rows laid out
        const QSize size = plot->size();
        const int rows = table->rowCount();
        QCOMPARE(rows, int(rig.registerCount));
        QCOMPARE(header(rig.window, kValue), QString("°C"));

        const QPoint over(qRound(plot->xAxis->coordToPixel(start + at)), plot->axisRect()->center().y());
        QTest::mouseMove(plot, over + QPoint(1, 1));
        QTest::mouseMove(plot, over);
        QTRY_VERIFY(rig.window.trend().readout().pointer());
        const double pointer = *rig.window.trend().readout().pointer();
        QCOMPARE(header(rig.window, kValue), QString("指针处 °C"));
        const double reach = 4 * plot->xAxis->range().size() / plot->axisRect()->width();
        for (int row = 0; row < rows; ++row) {
            const int sensor = cell(rig.window, row, 0).toInt();
            const QString expected = rig.valueAt(sensor, pointer, reach);
            QCOMPARE(!expected.isEmpty(), reads);
            QCOMPARE(cell(rig.window, row, kValue), expected);
        }
        QCOMPARE(plot->size(), size);

        QTest::mouseMove(table, table->rect().center());
        QTRY_VERIFY(!rig.window.trend().readout().pointer());
        QCOMPARE(header(rig.window, kValue), QString("°C"));
        for (int row = 0; row < rows; ++row) {
            const int sensor = cell(rig.window, row, 0).toInt();
            QCOMPARE(cell(rig.window, row, kValue), ScriptRig::value(sensor, rig.goodPolls.rbegin()->second));
        }
        QCOMPARE(plot->size(), size);
    }

    // A cursor set, a column of the table reads each curve at it; both set, what each changed by
    // from A to B; a right click takes the column away with the cursors.
    void cursorsInTheTable() {
        ScriptRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        const double start = rig.now();
        rig.run("ok30");
        QTest::mouseClick(button(rig.window, "全部"), Qt::LeftButton);
        rig.window.redrawNow();
        QCustomPlot* plot = rig.window.plot();
        auto* table = rig.window.findChild<QTableWidget*>("sensors");
        QVERIFY(table->isColumnHidden(kCursor));
        const auto pixel = [&](double seconds) {
            return QPoint(qRound(plot->xAxis->coordToPixel(start + seconds)), plot->axisRect()->center().y());
        };
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixel(2.0)); // the fourth poll, numbered 3
        QVERIFY(!table->isColumnHidden(kCursor));
        QCOMPARE(header(rig.window, kCursor), QString("A 处 °C"));
        QCOMPARE(cell(rig.window, 1, kCursor), ScriptRig::value(2, 3));
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixel(8.0)); // numbered 15
        QCOMPARE(header(rig.window, kCursor), QString("B−A °C"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(cell(rig.window, row, kCursor), QString("+0.12"));
        QTest::mouseClick(plot, Qt::RightButton, {}, pixel(5.0));
        QVERIFY(table->isColumnHidden(kCursor));
    }

    // Where the port was lost, closed or changed, however soon polls go on, the recording has a
    // row that says so, without values; opened, every curve breaks there, and "导出 CSV…" of it
    // keeps the row, so the export opened breaks there too.
    void recordingBreaksWhereThePortWent_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("row"); // what the row says after the time
        QTest::newRow("the port lost") << "ok10 lose open ok10" << QByteArray(",1,port-lost,,,,");
        QTest::newRow("closed and opened") << "ok10 close open ok10" << QByteArray(",1,not-open,,,,");
        QTest::newRow("another port") << "ok10 port5 ok10" << QByteArray(",1,not-open,,,,");
        QTest::newRow("another port, module 7")
            << "ok10 a7 ok10 port5 ok10 a1 ok3" << QByteArray(",7,not-open,,,,");
    }
    void recordingBreaksWhereThePortWent() {
        QFETCH(QString, script);
        QFETCH(QByteArray, row);
        ScriptRig rig;
        rig.clock.now = QDateTime(QDate(2026, 12, 16), QTime(12, 0)); // one day, one file
        QTemporaryDir folder;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.window.recorder().setFolder(folder.path());
        rig.window.startRecording();
        rig.run(script);
        rig.window.stopRecording();
        QFile recorded(rig.window.recorder().currentFile());
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray text = recorded.readAll();
        QCOMPARE(text.count(row + "\r\n"), qsizetype(1));
        QCOMPARE(text.count('\n'), qsizetype(rig.polls + 2)); // the header, the polls, the row

        const QString exported = folder.filePath("exported.csv");
        rig.window.fileChoices().csvToSave = [&](QWidget*, const QString&) { return exported; };
        for (const QString& path : {recorded.fileName(), exported}) {
            QVERIFY(openRecording(rig.window, path));
            auto* chooser = rig.window.findChild<QComboBox*>("module");
            for (int i = 0; i < chooser->count(); ++i) {
                const quint8 address = quint8(chooser->itemData(i).toUInt());
                rig.window.chooseModule(address);
                const QString wrong = rig.wrongBreaks(address);
                QVERIFY2(wrong.isEmpty(), qPrintable(path + ": " + wrong));
            }
            if (path == exported)
                break;
            // The module of the row, exported whole.
            rig.window.chooseModule(quint8(row.split(',')[1].toInt()));
            rig.window.redrawNow();
            QTest::mouseClick(button(rig.window, "导出 CSV…"), Qt::LeftButton);
            QFile file(exported);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().count(row + "\r\n"), qsizetype(1));
        }
    }

    // The table and the plot show one module, named by its address; the list offers every module
    // polled and follows the polling until the engineer chooses another; "清除" starts afresh
    // and leaves the recording file alone.
    void moduleChooserAndClear() {
        ScriptRig rig;
        QTemporaryDir folder;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.window.recorder().setFolder(folder.path());
        rig.window.startRecording();
        auto* chooser = rig.window.findChild<QComboBox*>("module");
        QVERIFY(chooser);
        QCOMPARE(chooser->count(), 0);

        rig.run("ok3");
        rig.window.refresh();
        QCOMPARE(chooser->currentText(), QString("地址 1"));
        QCOMPARE(cell(rig.window, 0, 1), QString("1.02")); // sensor 1, the third poll
        rig.run("wait60 a7 r5+2 ok2");
        rig.window.refresh();
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(1), QString("地址 7"));
        QCOMPARE(chooser->currentText(), QString("地址 7"));
        QCOMPARE(rig.window.shownAddress(), std::optional<quint8>(7));
        QCOMPARE(rig.window.findChild<QTableWidget*>("sensors")->rowCount(), 2);
        QCOMPARE(cell(rig.window, 0, 0), QString("6"));
        QCOMPARE(cell(rig.window, 0, 1), QString("6.04"));
        QCOMPARE(cell(rig.window, 0, kAge), QString("0.0 s"));

        // Chosen by hand, module 1 stays while 7 is polled: its values, its ages.
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Up);
        QCOMPARE(chooser->currentText(), QString("地址 1"));
        rig.run("ok1");
        rig.window.refresh();
        QCOMPARE(rig.window.shownAddress(), std::optional<quint8>(1));
        QCOMPARE(cell(rig.window, 0, 1), QString("1.02"));
        QCOMPARE(cell(rig.window, 0, kAge), QString("1 min 1 s"));
        rig.window.redrawNow();
        QVERIFY(rig.graph("S1") && !rig.graph("S1")->data()->isEmpty());
        QVERIFY(!rig.graph("S6") || rig.graph("S6")->data()->isEmpty());
        // Choosing the module polled follows the polling again.
        QTest::keyClick(chooser, Qt::Key_Down);
        rig.run("a9 ok1");
        QCOMPARE(chooser->currentText(), QString("地址 9"));

        const qint64 rows = rig.window.recorder().rowsInFile();
        QTest::mouseClick(button(rig.window, "清除"), Qt::LeftButton);
        rig.window.redrawNow();
        QCOMPARE(chooser->count(), 0);
        QVERIFY(rig.window.histories().empty());
        QCOMPARE(rig.window.findChild<QTableWidget*>("sensors")->rowCount(), 0);
        for (int g = 0; g < rig.window.plot()->graphCount(); ++g)
            QVERIFY(rig.window.plot()->graph(g)->data()->isEmpty());
        QCOMPARE(rig.window.recorder().rowsInFile(), rows);
        QFile file(rig.window.recorder().currentFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), rows + 1);
        rig.run("ok1");
        QCOMPARE(chooser->currentText(), QString("地址 9"));
    }

    // A recording of two modules, in the older columns, opens as two: the list offers both, and
    // each shows its own curves; back to live, the list is the live one again.
    void recordingOfTwoModules() {
        ScriptRig rig;
        QTemporaryDir folder;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.run("a3 ok2");
        const QString path = folder.filePath("two.csv");
        QVERIFY(writeFile(path, "time,address,status,S1,S2\r\n"
                                "2026-12-16T10:00:00.000,1,ok,11.00,12.00\r\n"
                                "2026-12-16T10:00:00.500,7,ok,71.00,72.00\r\n"
                                "2026-12-16T10:00:01.000,1,crc error,,\r\n"
                                "2026-12-16T10:00:01.500,7,ok,71.50,72.50\r\n"
                                "2026-12-16T10:00:02.000,1,ok,11.50,12.50\r\n"));
        QVERIFY(openRecording(rig.window, path));
        auto* chooser = rig.window.findChild<QComboBox*>("module");
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), QString("地址 1"));
        QCOMPARE(chooser->itemText(1), QString("地址 7"));
        QCOMPARE(chooser->currentText(), QString("地址 1"));
        const auto values = [&] {
            rig.window.redrawNow();
            QStringList out;
            for (int g = 0; g < rig.window.plot()->graphCount(); ++g)
                for (auto it = rig.window.plot()->graph(g)->data()->constBegin();
                     it != rig.window.plot()->graph(g)->data()->constEnd(); ++it)
                    out << QString::number(it->value);
            out.sort();
            return out.join(' ');
        };
        QCOMPARE(values(), QString("11 11.5 12 12.5"));
        QCOMPARE(cell(rig.window, 1, 1), QString("12.50"));
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Down);
        QCOMPARE(values(), QString("71 71.5 72 72.5"));
        QCOMPARE(cell(rig.window, 0, 1), QString("71.50"));
        // The view's statistics are of the module shown, whose sensors have the same numbers.
        QCOMPARE(
            QStringList({cell(rig.window, 0, kMin), cell(rig.window, 0, kMax), cell(rig.window, 0, kMean)}),
            QStringList({"71.00", "71.50", "71.25"}));
        // Polls meanwhile change nothing shown.
        rig.run("ok1");
        QCOMPARE(chooser->currentText(), QString("地址 7"));

        QTest::mouseClick(button(rig.window, "返回实时"), Qt::LeftButton);
        QCOMPARE(chooser->count(), 1);
        QCOMPARE(chooser->currentText(), QString("地址 3"));
    }

    // The picture exported is the plot as it stands.
    void exportsPng() {
        WindowRig rig;
        QTemporaryDir folder;
        RecordWindow& window = rig.window->openRecord();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString path = folder.filePath("trend.png");
        window.fileChoices().imageToSave = [&](QWidget*, const QString&) { return path; };
        QTest::mouseClick(button(window, "导出 PNG…"), Qt::LeftButton);
        QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), window.plot()->size());
    }
};

QTEST_MAIN(TestRecordWindow)
#include "tst_record_window.moc"
