// SPDX-License-Identifier: GPL-3.0-or-later
// bench-record: what the record window costs. Prints figures; judges none.
//   redraw   full redraws of 24 curves at the window's default size, span "all", 100,000 and
//            1,000,000 samples a curve: the plot's own replot, and a refresh (reduction of the
//            history to the pixel columns, then the replot)
//   live     polls every 50 ms of 24 registers handed to the window as the window's exchange
//            would, the record window shown, recording on: CPU share of the window's refresh
//   reply    what recording adds to the handling of one reply (median), recording on and off
//   memory   heap bytes a sample of the history, 24 curves of 100,000 samples, and the whole
//            history after 1,000,000 a curve
//   open     a week of polls a second, 24 sensors (604,800 rows, about 100 MiB), written as the
//            recorder writes it, then read: the reader alone (CPU time of its thread), and
//            "打开记录…" on the window shown, polls going on every 50 ms: the time until the
//            recording is drawn, the longest the window's thread was busy in one go, the polls
//            handled meanwhile, and the time axis's tick labels
//   odd      a file of 1 GiB without a line end, and one of a header and a 1 GiB row, read; the
//            recorder's check of the first as its --record-file: time and resident memory
//   --long   the live part for 10,000 polls (over 500 s) instead of 1,200 (a minute)
//   --quick  a short run of each, for CTest
//   --open   the open part alone; --rows N for another number of rows

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "figures.h"
#include "link/serial_link.h"
#include "module/crc16.h"
#include "record/module_history.h"
#include "record/record_window.h"
#include "record/recording_file.h"
#include "record/trend_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <qcustomplot.h>

namespace {

constexpr int kSensors = 24;

class NoLink : public SerialLink {
public:
    bool setCommPort(qint16) override { return true; }
    qint16 commPort() const override { return 4; }
    bool setSettings(const QString&) override { return true; }
    qint32 baudRate() const override { return 19200; }
    bool setPortOpen(bool) override { return true; }
    bool portOpen() const override { return true; }
    void setInBufferCount(int) override {}
    void setOutBufferCount(int) override {}
    void setRThreshold(int) override {}
    int rThreshold() const override { return 0; }
    bool output(const QByteArray&) override { return true; }
    QByteArray input() override { return {}; }
    QByteArray waitingInput() override { return {}; }
    int commEvent() const override { return 0; }
    QString errorText() const override { return {}; }
};

QByteArray reply(int poll) {
    QByteArray frame("\x01\x03", 2);
    frame.append(char(2 * kSensors));
    for (int s = 0; s < kSensors; ++s) {
        const int hundredths = 2000 + s * 300 + int(200 * std::sin(poll / 300.0 + s));
        frame.append(char(hundredths >> 8));
        frame.append(char(hundredths & 0xFF));
    }
    const quint16 crc = crc16Modbus(frame);
    frame.append(char(crcLowByte(crc)));
    frame.append(char(crcHighByte(crc)));
    return frame;
}

const RequestFrame kRequest = registerReadFrame(1, 3, 0, kSensors);

void fill(TrendHistory& history, int samples) {
    const double start = 1.8e9;
    for (int i = 0; i < samples; ++i)
        for (int s = 1; s <= kSensors; ++s)
            history.append(s, start + i * 0.05,
                           20 + s * 3 + 2 * std::sin(i / 300.0 + s) + (i % 997 == 0 ? 5 : 0));
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The record window on an exchange and a link of its own, recording (when started) into a folder of
// its own.
struct Rig {
    ExchangeTap tap;
    NoLink link;
    ExchangeTracker exchange{tap, link};
    QTemporaryDir folder;
    RecordWindow window{exchange, link};

    Rig() { window.recorder().setFolder(folder.path()); }
    void show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fputs("the window was not shown\n", stderr);
    }
    // A register read going out as the window's exchange writes it.
    void request() { emit tap.requestWritten(kRequest); }
    void replyArrives(const QByteArray& bytes) { emit tap.replyRead(bytes); }
    void poll(int n) {
        request();
        replyArrives(reply(n));
    }
};

void redraw(int samples, int runs) {
    Rig rig;
    RecordWindow& window = rig.window;
    rig.show();
    rig.poll(0); // module 1 seen and shown
    window.histories().module(1).trend().clear();
    fill(window.histories().module(1).trend(), samples);
    window.trend().setSpan(TrendPlot::Span::All);
    // CPU time of the thread that draws, so that other programs on the machine do not count.
    std::vector<double> replot, refresh;
    for (int i = 0; i < runs; ++i) {
        double cpu = bench::threadCpuMs();
        window.plot()->replot();
        replot.push_back(bench::threadCpuMs() - cpu);
        cpu = bench::threadCpuMs();
        window.redrawNow();
        refresh.push_back(bench::threadCpuMs() - cpu);
    }
    int points = 0;
    for (int g = 0; g < window.plot()->graphCount(); ++g)
        points += window.plot()->graph(g)->data()->size();
    std::printf(
        "redraw  %9d samples/curve, plot %dx%d, CPU time: replot median %.2f ms (max %.2f); refresh "
        "(reduce + replot) median %.2f ms (max %.2f); %d points handed to the plot; history %lld samples\n",
        samples, window.plot()->width(), window.plot()->height(), bench::percentile(replot, 0.5),
        bench::percentile(replot, 1.0), bench::percentile(refresh, 0.5), bench::percentile(refresh, 1.0),
        points, window.histories().module(1).trend().sampleCount());
}

void live(int polls) {
    Rig rig;
    RecordWindow& window = rig.window;
    window.startRecording();
    rig.show();
    window.trend().setSpan(TrendPlot::Span::Minute);
    int poll = 0;
    QTimer timer;
    timer.setInterval(50);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { rig.poll(poll++); });
    // A first minute of history, so the 1-minute span is full.
    for (; poll < 1200; ++poll)
        rig.poll(poll);
    const double cpu0 = bench::threadCpuMs();
    const qint64 plot0 = window.trend().totalPlotNanoseconds();
    const qint64 rows0 = window.recorder().rowsInFile();
    const size_t kept0 = window.histories().module(1).trend().samples(1)->size();
    const int polls0 = poll;
    QElapsedTimer wall;
    wall.start();
    timer.start();
    while (poll - polls0 < polls)
        QTest::qWait(50);
    timer.stop();
    QTest::qWait(300); // the last tick
    const double ms = double(wall.elapsed());
    const double cpu = bench::threadCpuMs() - cpu0;
    const double plotMs = (window.trend().totalPlotNanoseconds() - plot0) / 1e6;
    std::printf("live    %d polls handed to the window every 50 ms in %.1f s, record window shown, 1-minute "
                "span, recording on: %lld rows written and %lld readings a curve kept for them; the plot's "
                "redraws %.0f ms = %.1f %% of one core; the whole thread (polls, checks, file, table, plot) "
                "%.0f ms = %.1f %%\n",
                poll - polls0, ms / 1000.0, window.recorder().rowsInFile() - rows0,
                qint64(window.histories().module(1).trend().samples(1)->size() - kept0), plotMs,
                100.0 * plotMs / ms, cpu, 100.0 * cpu / ms);
}

void replyCost(int replies) {
    Rig rig;
    std::vector<double> off, on;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            rig.window.startRecording();
        for (int i = 0; i < replies; ++i) {
            rig.request();
            const QByteArray bytes = reply(i);
            QElapsedTimer t;
            t.start();
            rig.replyArrives(bytes);
            (pass ? on : off).push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf(
        "reply   %d replies of 24 registers, what the record window adds to a reply's handling: median "
        "%.4f ms recording off (check, table, history), %.4f ms recording on (and one CSV row written "
        "and flushed); 99th percentile %.4f ms\n",
        replies, bench::percentile(off, 0.5), bench::percentile(on, 0.5), bench::percentile(on, 0.99));
}

void memory(int samples) {
    const size_t before = heapInUse();
    {
        TrendHistory history;
        fill(history, samples);
        const size_t after = heapInUse();
        std::printf("memory  %d curves x %d samples: heap %.1f MiB = %.2f bytes a sample (estimate %.2f)\n",
                    kSensors, samples, double(after - before) / 1048576.0,
                    double(after - before) / (double(kSensors) * samples),
                    double(history.bytes()) / (double(kSensors) * samples));
    }
}

// A recording of `rows` polls a second apart from one module of 24 sensors, as the recorder
// writes it: every 1,000th poll unanswered.
QString writeWeek(const QTemporaryDir& folder, int rows) {
    const QString path = folder.filePath(QStringLiteral("week.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray bytes = recordingHeader(0, kSensors) + "\r\n";
    Poll poll;
    poll.address = 1;
    poll.registerCount = kSensors;
    const QDateTime start(QDate(2026, 12, 7), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        poll.time = start.addMSecs(qint64(i) * 1000 + i % 7);
        poll.outcome = {i % 1000 == 999 ? ReplyStatus::NoReply : ReplyStatus::Ok};
        poll.words.clear();
        if (poll.ok())
            for (int s = 0; s < kSensors; ++s)
                poll.words.push_back(quint16(2000 + s * 300 + int(200 * std::sin(i / 3000.0 + s))));
        bytes += recordingRow(poll) + "\r\n";
        if (bytes.size() > (1 << 20)) {
            file.write(bytes);
            bytes.clear();
        }
    }
    file.write(bytes);
    return path;
}

void open(int rows) {
    QTemporaryDir folder;
    const QString path = writeWeek(folder, rows);
    const double mib = double(QFileInfo(path).size()) / 1048576.0;
    {
        ModuleHistories modules;
        const long rss0 = bench::currentRssKbSelf();
        const double cpu0 = bench::threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        const RecordingRead read = readRecording(path, modules);
        const double cpu = bench::threadCpuMs() - cpu0;
        std::printf("open    %d rows, %.1f MiB: the reader alone %.0f ms CPU (%.0f ms wall, %.0f MiB/s), "
                    "%lld rows, %lld skipped, %s; resident memory +%.0f MiB, history %.0f MiB\n",
                    rows, mib, cpu, double(wall.elapsed()), mib / (cpu / 1000.0), read.rows, read.skipped,
                    read.error.isEmpty() ? "no error" : qPrintable(read.error),
                    double(bench::currentRssKbSelf() - rss0) / 1024.0,
                    modules.empty() ? 0.0 : double(modules.find(1)->trend().bytes()) / 1048576.0);
    }
    Rig rig;
    RecordWindow& window = rig.window;
    rig.show();
    // Polls every 50 ms; a tick every 10 ms tells how long the window's thread was busy in one go.
    int polls = 0;
    QTimer poller;
    poller.setInterval(50);
    QObject::connect(&poller, &QTimer::timeout, [&] { rig.poll(polls++); });
    QElapsedTimer sinceTick;
    qint64 longestBusy = 0;
    QTimer ticker;
    ticker.setInterval(10);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestBusy = std::max(longestBusy, sinceTick.restart()); });
    poller.start();
    ticker.start();
    QTest::qWait(200);
    const int polls0 = polls;
    longestBusy = 0;
    sinceTick.restart();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = bench::threadCpuMs();
    QSignalSpy done(&window, &RecordWindow::recordingDone);
    window.openRecording(path);
    const bool shown = done.wait(600'000) && done[0][0].toBool();
    const double ms = double(wall.elapsed());
    const double cpu = bench::threadCpuMs() - cpu0;
    QTest::qWait(100);
    longestBusy = std::max(longestBusy, sinceTick.elapsed());
    poller.stop();
    ticker.stop();
    window.redrawNow();
    std::printf("open    \"打开记录…\" on the window, polls every 50 ms: %s after %.0f ms (window's thread "
                "%.0f ms CPU), the thread busy %lld ms in one go at most, %d polls handled meanwhile; "
                "time axis ticks: %s\n",
                shown ? "drawn" : "refused", ms, cpu, longestBusy, polls - polls0,
                qPrintable(window.plot()->xAxis->tickVectorLabels().join(QStringLiteral(" | "))));
}

// The high-water mark of resident memory starts again from what is resident now.
void resetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A sparse file of `bytes` zeros after `head`: one line without an end.
QString endlessLine(const QTemporaryDir& folder, const QByteArray& head, qint64 bytes) {
    const QString path = folder.filePath(QStringLiteral("endless.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() ||
        !file.resize(head.size() + bytes))
        return {};
    return path;
}

void oddFiles(qint64 bytes) {
    QTemporaryDir folder;
    const auto measure = [&](const char* what, const std::function<QString()>& run) {
        const long rss0 = bench::currentRssKbSelf();
        resetPeakRss();
        QElapsedTimer wall;
        wall.start();
        const QString outcome = run();
        std::printf("odd     %s of %.0f MiB: %s after %lld ms, resident memory at most +%.1f MiB\n", what,
                    double(bytes) / 1048576.0, qPrintable(outcome), wall.elapsed(),
                    double(bench::peakRssKb() - rss0) / 1024.0);
    };
    measure("a file without a line end", [&] {
        ModuleHistories modules;
        const RecordingRead read = readRecording(endlessLine(folder, {}, bytes), modules);
        return read.error.isEmpty() ? QStringLiteral("read") : read.error;
    });
    measure("a header and one row without an end", [&] {
        ModuleHistories modules;
        const RecordingRead read =
            readRecording(endlessLine(folder, recordingHeader(0, 1) + "\r\n", bytes), modules);
        return QStringLiteral("%1 rows, %2 skipped").arg(read.rows).arg(read.skipped);
    });
    measure("the recorder's check of such a --record-file", [&] {
        CsvRecorder recorder;
        recorder.start(endlessLine(folder, {}, bytes));
        Poll poll;
        poll.time = QDateTime::currentDateTime();
        poll.address = 1;
        poll.registerCount = 1;
        poll.outcome = {ReplyStatus::Ok};
        poll.words = {2500};
        recorder.record(poll);
        return QStringLiteral("recording into %1").arg(QFileInfo(recorder.currentFile()).fileName());
    });
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains("--quick");
    if (app.arguments().contains("--open")) {
        const qsizetype rows = app.arguments().indexOf("--rows");
        open(rows > 0 && rows + 1 < app.arguments().size() ? app.arguments()[rows + 1].toInt() : 604800);
        oddFiles(qint64(1) << 30);
        return 0;
    }
    memory(quick ? 10000 : 100000);
    if (!quick)
        memory(1000000);
    replyCost(quick ? 200 : 5000);
    redraw(quick ? 10000 : 100000, quick ? 3 : 30);
    if (!quick)
        redraw(1000000, 30);
    live(quick ? 40 : app.arguments().contains("--long") ? 10000 : 1200);
    open(quick ? 3000 : 604800);
    oddFiles(quick ? qint64(16) << 20 : qint64(1) << 30);
    return 0;
}
