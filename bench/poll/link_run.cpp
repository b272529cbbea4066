// SPDX-License-Identifier: GPL-3.0-or-later
#include "link_run.h"

#include "exchange/request_frames.h"
#include "figures.h"
#include "link/qserial_port_link.h"

#include <QEventLoop>
#include <QTimer>

using bench::Clock;

// Exports the device path as KR7300_COM4 before the link opens port 4.
SideFigures runLinkAlone(const PollCase& pollCase, const QString& device) {
    SideFigures out;
    qputenv("KR7300_COM4", device.toLocal8Bit());
    QSerialPortLink link;
    if (!link.setCommPort(4) || !link.setSettings(settingsText(pollCase.baud)) || !link.setPortOpen(true)) {
        out.error = QStringLiteral("cannot open %1").arg(device);
        return out;
    }
    const RequestFrame frame = registerReadFrame(1, 3, 0, quint8(pollCase.registers));
    out.latencyMs.reserve(std::size_t(pollCase.polls));
    out.periodMs.reserve(std::size_t(pollCase.polls));

    // lastRequest and pending tie each reply to the latest successful write. pending stops a
    // second reply from being counted for one request.
    Clock::time_point lastRequest{};
    bool pending = false;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(pollCase.intervalMs);
    // The grace timer ends the run when the last request gets no reply.
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &loop, &QEventLoop::quit);

    // The request's own sequence: discard what waits, arm the threshold, write.
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        // Stale bytes are discarded before each request, so a late reply to the previous poll
        // cannot be counted for this one.
        link.setInBufferCount(0);
        link.setRThreshold(frame.threshold);
        const Clock::time_point now = Clock::now();
        // A failed write sends nothing, so it counts no poll and starts no period.
        if (!link.output(frame.bytes))
            return;
        // A period needs a previous request, so the first write only sets lastRequest.
        if (out.sent > 0)
            out.periodMs.push_back(bench::milliseconds(now - lastRequest));
        ++out.sent;
        lastRequest = now;
        pending = true;
        // After the last request, ticking stops and the grace timer allows 3 line floors plus 200
        // ms. At 19200 baud with 1 register that is int(3 × 9.64) + 200 = 228 ms.
        if (out.sent == pollCase.polls) {
            ticks.stop();
            grace.start(int(3 * bench::lineFloorMs(pollCase.baud, pollCase.registers)) + 200);
        }
    });
    // Only receive events are handled. All input is drained each time, and a reply shorter than
    // the frame's threshold, or one with no pending request, is dropped without a count.
    QObject::connect(&link, &SerialLink::onComm, &loop, [&] {
        if (link.commEvent() != SerialLink::kEventReceive)
            return;
        const QByteArray reply = link.input();
        link.setInBufferCount(0);
        if (!pending || reply.size() < frame.threshold)
            return;
        ++out.shown;
        out.latencyMs.push_back(bench::milliseconds(Clock::now() - lastRequest));
        pending = false;
        // The loop quits as soon as the last request's reply is counted, without waiting for the
        // grace timer.
        if (out.sent == pollCase.polls)
            loop.quit();
    });

    const double cpuBefore = bench::cpuSecondsSelf();
    ticks.start();
    // A hard stop at three times the planned polling time plus 10 s. For example, 100 polls every
    // 50 ms give 25000 ms.
    QTimer::singleShot(pollCase.polls * pollCase.intervalMs * 3 + 10000, &loop, &QEventLoop::quit);
    loop.exec();
    // std::max keeps the division defined when no request went out. The figure covers this whole
    // process over the run, the event loop included.
    out.cpuMsPerPoll = (bench::cpuSecondsSelf() - cpuBefore) * 1000.0 / std::max(1, out.sent);
    out.peakRssKb = bench::peakRssKb();
    link.setPortOpen(false);
    // The run can end early on the hard stop, so a short count is reported as an error, while the
    // figures gathered so far are still returned.
    if (out.sent < pollCase.polls)
        out.error = QStringLiteral("only %1 of %2 polls were sent in time").arg(out.sent).arg(pollCase.polls);
    return out;
}
