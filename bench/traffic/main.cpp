// SPDX-License-Identifier: GPL-3.0-or-later
// bench-traffic: what the traffic log costs. Prints figures; judges none.
//   An hour of polls every 50 ms (72,000 polls of 24 registers: 144,000 rows, more than the
//   ring keeps), handed to the log as the window's exchange hands them, the log's window shown
//   at its size and following the newest rows, each tick of it run as the event loop runs it:
//   the rows into the model and the view (flush), then the view's layout and paint. CPU time of
//   the process, not of the window's thread alone: Qt's painting hands tall fills to threads of
//   its own. A row appended, a tick's flush and paint, and all of it a row, over the
//   first and the last tenth of the hour (the ring full and dropping by then); heap bytes a kept
//   row once the ring is full.
//   --quick  2,000 polls, for CTest

#include "client/traffic_row.h"
#include "figures.h"
#include "module/crc16.h"
#include "traffic/traffic_log.h"
#include "traffic/traffic_rows_view.h"
#include "traffic/traffic_window.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kSensors = 24;
constexpr int kPollMs = 50;

QByteArray withCrc(QByteArray frame) {
    const quint16 crc = crc16Modbus(frame);
    frame.append(char(crcLowByte(crc)));
    frame.append(char(crcHighByte(crc)));
    return frame;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// CPU times of one tick, in ms.
struct Tick {
    int rows = 0;
    double append = 0;
    double flush = 0;
    double paint = 0;
};

void print(const char* part, const std::vector<Tick>& ticks) {
    double rows = 0, append = 0, flush = 0, paint = 0;
    std::vector<double> flushes, paints;
    for (const Tick& tick : ticks) {
        rows += tick.rows;
        append += tick.append;
        flush += tick.flush;
        paint += tick.paint;
        flushes.push_back(tick.flush);
        paints.push_back(tick.paint);
    }
    std::printf(
        "traffic  %-6s %6.0f rows, %5zu ticks: append %.2f us a row; a tick's flush (model and view told) "
        "median %.0f us, layout and paint median %.0f us; all of it %.1f us a row appended and shown\n",
        part, rows, ticks.size(), 1000 * append / rows, 1000 * bench::percentile(flushes, 0.5),
        1000 * bench::percentile(paints, 0.5), 1000 * (append + flush + paint) / rows);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains("--quick");
    const int polls = quick ? 2000 : 3600 * 1000 / kPollMs;

    const QByteArray request = withCrc(QByteArray::fromHex("010300000018"));
    // Readings that change at every poll, as a furnace's do: no reply's bytes are another's, so
    // nothing the view keeps of texts that recur helps with them.
    const auto replyTo = [](int poll) {
        QByteArray reply("\x01\x03", 2);
        reply.append(char(2 * kSensors));
        for (int s = 0; s < kSensors; ++s) {
            const int hundredths = 2500 + (poll * 7 + s * 13) % 997;
            reply.append(char(hundredths >> 8));
            reply.append(char(hundredths & 0xFF));
        }
        return withCrc(reply);
    };

    TrafficLog log;
    TrafficWindow window(log);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fputs("the window was not shown\n", stderr);
    auto* view = window.findChild<TrafficRowsView*>("rows");
    const size_t heapBefore = heapInUse();

    const qint64 start = 1'800'000'000'000;
    const int pollsPerTick = int(TrafficLog::kFlushInterval.count()) / kPollMs;
    std::vector<Tick> ticks;
    std::vector<TrafficRow> rows;
    for (int poll = 0; poll < polls; poll += pollsPerTick) {
        // The rows as the exchange makes them, each with bytes of its own: not the log's cost.
        rows.clear();
        for (int p = poll; p < std::min(polls, poll + pollsPerTick); ++p) {
            const qint64 at = start + qint64(p) * kPollMs;
            rows.push_back(
                {at, TrafficDirection::Request, 1, QByteArray(request.constData(), request.size())});
            rows.push_back({at + 28, TrafficDirection::Reply, 1, replyTo(p),
                            ReplyOutcome{p % 50 == 0 ? ReplyStatus::CrcWrong : ReplyStatus::Ok}, 28});
        }
        Tick tick;
        tick.rows = int(rows.size());
        double cpu = bench::selfCpuMs();
        for (const TrafficRow& row : rows)
            log.append(row);
        tick.append = bench::selfCpuMs() - cpu;
        cpu = bench::selfCpuMs();
        log.flush();
        tick.flush = bench::selfCpuMs() - cpu;
        cpu = bench::selfCpuMs();
        QCoreApplication::processEvents(); // the view's layout and paint, as the event loop runs them
        tick.paint = bench::selfCpuMs() - cpu;
        ticks.push_back(tick);
    }
    const double seconds = double(polls) * kPollMs / 1000;
    std::printf(
        "traffic  %d polls every %d ms (%.0f s of polling), a tick every %lld ms; window %dx%d, view %dx%d "
        "(%d rows in sight); kept %lld, dropped %lld\n",
        polls, kPollMs, seconds, qlonglong(TrafficLog::kFlushInterval.count()), window.width(),
        window.height(), view->viewport()->width(), view->viewport()->height(), view->rowsInSight(),
        qlonglong(log.kept()), qlonglong(log.dropped()));
    const size_t tenth = std::max<size_t>(1, ticks.size() / 10);
    print("first", std::vector<Tick>(ticks.begin(), ticks.begin() + qsizetype(tenth)));
    print("last", std::vector<Tick>(ticks.end() - qsizetype(tenth), ticks.end()));
    print("all", ticks);
    double cpu = 0;
    for (const Tick& tick : ticks)
        cpu += tick.append + tick.flush + tick.paint;
    std::printf("traffic  %.2f s of CPU for the %.0f s: %.2f %% of one core\n", cpu / 1000, seconds,
                100 * cpu / 1000 / seconds);
    std::printf("traffic  heap: %.0f bytes a kept row (%.1f MiB for %lld rows)\n",
                double(heapInUse() - heapBefore) / double(log.kept()),
                double(heapInUse() - heapBefore) / 1048576.0, qlonglong(log.kept()));
    // The rows in sight drawn whole, as after a scroll by a page: what drawing a row costs.
    std::vector<double> repaints;
    for (int i = 0; i < 200; ++i) {
        const double before = bench::selfCpuMs();
        view->viewport()->repaint();
        repaints.push_back(bench::selfCpuMs() - before);
    }
    std::printf("traffic  the view drawn whole: median %.0f us, %.1f us a row in sight\n",
                1000 * bench::percentile(repaints, 0.5),
                1000 * bench::percentile(repaints, 0.5) / view->rowsInSight());
    return 0;
}
