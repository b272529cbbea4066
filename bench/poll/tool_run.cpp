// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_run.h"

#include "figures.h"
#include "form/form.h"
#include "instrumented_link.h"
#include "link/qserial_port_link.h"
#include "main_window.h"
#include "module/protocol.h"
#include "silent_dialogs.h"

#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using bench::Clock;

// Reports every repaint of the widget it watches.
class PaintWatch : public QObject {
public:
    // May be left empty, in which case paints pass through without being reported.
    std::function<void(Clock::time_point)> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && painted)
            painted(Clock::now());
        // The filter only observes events. Every event is still delivered to the watched widget.
        return QObject::eventFilter(watched, event);
    }
};

// A series whose storage is allocated and touched before the run, so that recording a
// figure never grows our resident memory while it is being measured.
class Series {
public:
    // The vector is sized to its full capacity up front, so its storage is allocated and written
    // before any measurement starts.
    explicit Series(std::size_t capacity) : values_(capacity) {}
    void add(double value) {
        // Values beyond the capacity are dropped silently rather than growing the storage.
        if (count_ < values_.size())
            values_[count_++] = value;
    }
    std::vector<double> values() const { return {values_.begin(), values_.begin() + long(count_)}; }
    // Only the count is reset, so the storage is reused and its memory stays touched.
    void clear() { count_ = 0; }

private:
    std::vector<double> values_;
    std::size_t count_ = 0;
};

// Sensor n of the simulator reads 20 + n degrees; box i shows sensor i + 1.
QString expectedText(int box) {
    // For example, box 0 expects "21.00" and box 23 expects "44.00".
    return QString::number(21 + box) + QStringLiteral(".00");
}

// Types into a box as an engineer would.
void type(QLineEdit* box, const QString& text) {
    // The box is cleared first so the typed text replaces its contents rather than being appended.
    box->clear();
    QTest::keyClicks(box, text);
}

// Pairs each request with the reply that reaches the screen after it.
class Recorder {
public:
    // The recorder hooks the link's request and event callbacks and watches paints of the first
    // value box only.
    Recorder(Form& form, InstrumentedLink& link, int registers, int capacity)
        : form_(form), link_(link), registers_(registers), latency_(std::size_t(capacity)),
          handling_(std::size_t(capacity)), paint_(std::size_t(capacity)), period_(std::size_t(capacity)),
          missedPeriod_(std::size_t(capacity)), cpu_(std::size_t(capacity)) {
        link.requestWritten = [this](Clock::time_point at) { onRequest(at); };
        link.eventHandled = [this](Clock::time_point raised, Clock::time_point handled, int event,
                                   int bytes) { onEvent(raised, handled, event, bytes); };
        paintWatch_.painted = [this](Clock::time_point at) { onPaint(at); };
        form.txtValue[0]->installEventFilter(&paintWatch_);
    }
    // The callbacks capture `this`, so they are cleared before the recorder goes away while the
    // link lives on.
    ~Recorder() {
        link_.requestWritten = nullptr;
        link_.eventHandled = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int sent = 0;
    int shown = 0;
    bool pending = false; // the last request has not been answered on screen yet
    // Called after each request's figures are recorded, and before poke checks whether the run is
    // done.
    std::function<void()> afterRequest;

    // `lastRequest_` and `lastCpuMs_` are left as they are. With `sent` at zero, the next request
    // does not read them.
    void reset() {
        sent = shown = 0;
        pending = paintPending_ = false;
        latency_.clear();
        handling_.clear();
        paint_.clear();
        period_.clear();
        missedPeriod_.clear();
        cpu_.clear();
    }

    // Runs the event loop until `done` holds, checked after every request, reply and repaint
    // and whenever poke() is called, or until the time is up. A real loop: QTest::qWait would
    // sleep between its passes and delay the replies it is meant to time.
    bool runUntil(std::function<bool()> done, int timeoutMs) {
        // If the condition already holds, the event loop is not entered at all.
        if (done())
            return true;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
        // While the loop runs, `loop_` and `done_` let poke quit it as soon as the condition
        // holds.
        loop_ = &loop;
        done_ = std::move(done);
        loop.exec();
        loop_ = nullptr;
        // The condition is checked again after the loop. A timeout therefore returns false only if
        // the condition still fails.
        const bool result = done_();
        done_ = nullptr;
        return result;
    }

    void poke() {
        if (loop_ && done_ && done_())
            loop_->quit();
    }

    void report(SideFigures& figures) const {
        figures.sent = sent;
        figures.shown = shown;
        figures.latencyMs = latency_.values();
        figures.handlingMs = handling_.values();
        figures.paintMs = paint_.values();
        figures.periodMs = period_.values();
        figures.missedPeriodMs = missedPeriod_.values();
        figures.cpuMs = cpu_.values();
    }

private:
    void onRequest(Clock::time_point at) {
        if (sent > 0)
            period_.add(bench::milliseconds(at - lastRequest_));
        // A missed period is recorded when the previous request was never shown answered. For
        // example, requests at 0 and 100 ms with no reply in between give a period of 100 and a
        // missed period of 100.
        if (sent > 0 && pending)
            missedPeriod_.add(bench::milliseconds(at - lastRequest_));
        // Per-poll CPU is this thread's CPU time between successive requests.
        const double cpu = bench::threadCpuMs();
        if (sent > 0)
            cpu_.add(cpu - lastCpuMs_);
        lastCpuMs_ = cpu;
        ++sent;
        lastRequest_ = at;
        pending = true;
        // A new request cancels a paint measurement for the previous reply that has not happened
        // yet.
        paintPending_ = false;
        if (afterRequest)
            afterRequest();
        poke();
    }

    void onEvent(Clock::time_point raised, Clock::time_point handled, int event, int bytes) {
        // A reply counts only on a receive event with at least a full reply's bytes, and only if
        // the boxes already show the right values. `handled` is therefore when the screen was up
        // to date. If the boxes are not right yet, a later event can still count the reply.
        if (event == SerialLink::kEventReceive && pending && bytes >= registerReplyLength(registers_) &&
            replyOnScreen()) {
            ++shown;
            latency_.add(bench::milliseconds(handled - lastRequest_));
            handling_.add(bench::milliseconds(handled - raised));
            pending = false;
            // Arms onPaint, so the next paint of the first box gives the request-to-paint time.
            paintPending_ = true;
        }
        poke();
    }

    void onPaint(Clock::time_point at) {
        // Only the first paint after a counted reply is timed. Any other repaint is ignored.
        if (!paintPending_)
            return;
        paint_.add(bench::milliseconds(at - lastRequest_));
        paintPending_ = false;
        poke();
    }

    // Every box the request asked for is black again and holds its sensor's value.
    bool replyOnScreen() const {
        // Every one of the first `registers_` boxes must be black and hold its expected text. A
        // single mismatch means the reply is not on screen.
        for (int i = 0; i < registers_; ++i) {
            QLineEdit* box = form_.txtValue[std::size_t(i)];
            if (Form::foreColor(box) != kBlack || box->text() != expectedText(i))
                return false;
        }
        return true;
    }

    Form& form_;
    InstrumentedLink& link_;
    int registers_;
    PaintWatch paintWatch_;
    Series latency_;
    Series handling_;
    Series paint_;
    Series period_;
    Series missedPeriod_;
    Series cpu_;
    double lastCpuMs_ = 0;
    Clock::time_point lastRequest_{};
    bool paintPending_ = false;
    QEventLoop* loop_ = nullptr;
    std::function<bool()> done_;
};

} // namespace

SideFigures runTool(const PollCase& pollCase, const QString& device, int rssEvery) {
    SideFigures out;
    QTemporaryDir programDirectory;
    if (!programDirectory.isValid()) {
        out.error = QStringLiteral("no temporary directory");
        return out;
    }
    {
        // The settings file is written into the temporary program directory the window is given
        // below. Its content depends only on the line speed.
        QFile settings(programDirectory.filePath(QStringLiteral("comm.set")));
        if (!settings.open(QIODevice::WriteOnly) ||
            settings.write(QStringLiteral("4,%1\r\n").arg(pollCase.baud).toLatin1()) < 0) {
            out.error = QStringLiteral("cannot write comm.set");
            return out;
        }
    }
    // As in the start-up runs, COM4 is mapped to `device` through the environment.
    qputenv("KR7300_COM4", device.toLocal8Bit());

    QSerialPortLink port;
    InstrumentedLink link(port);
    SilentDialogs dialogs;
    MainWindow window(programDirectory.path(), link, dialogs);
    Form& form = window.form();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        out.error = QStringLiteral("the window was never exposed");
        return out;
    }
    if (!link.portOpen()) {
        out.error = QStringLiteral("start-up did not open COM4 on %1").arg(device);
        return out;
    }

    // The 16 extra slots leave room for requests sent after the last counted poll, before the stop
    // takes effect.
    Recorder recorder(form, link, pollCase.registers, pollCase.polls + 16);
    // This reserves one slot per `rssEvery` requests plus two. For example, 100 polls sampled
    // every 10 requests give 12 slots. With `rssEvery` at 0 there are no slots and no samples.
    std::vector<RssSample> rss(rssEvery > 0 ? std::size_t(pollCase.polls / rssEvery + 2) : 0);
    std::size_t rssCount = 0;

    type(form.txtStationID, QStringLiteral("1"));
    type(form.txtDataLength, QString::number(pollCase.registers));
    type(form.txtTimerSet, QString::number(pollCase.intervalMs));

    // One single query first: the first reply pays for glyph caches and other lazy set-up
    // that no later poll sees.
    QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
    // The warm-up query must be answered on screen within 5 s, or the run is not attempted.
    if (!recorder.runUntil([&] { return recorder.shown == 1; }, 5000)) {
        out.error = QStringLiteral("no reply to a single query");
        return out;
    }
    // The warm-up query's figures are discarded, so only the timed run is reported.
    recorder.reset();

    bool stopped = false;
    bool graceOver = false;
    // Time for the last request's reply after "停止".
    const int graceMs = int(3 * bench::lineFloorMs(pollCase.baud, pollCase.registers)) + 200;
    recorder.afterRequest = [&] {
        // Memory is sampled on every `rssEvery`-th request, into storage that was reserved
        // beforehand.
        if (rssEvery > 0 && recorder.sent % rssEvery == 0 && rssCount < rss.size())
            rss[rssCount++] = {recorder.sent, bench::currentRssKbSelf()};
        // Only the request numbered `pollCase.polls` triggers the stop.
        if (recorder.sent != pollCase.polls)
            return;
        // The stop click is deferred until control returns to the event loop, so it does not
        // happen inside the link's request callback.
        QTimer::singleShot(0, &form, [&] {
            QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
            stopped = true;
            recorder.poke();
            // Once the grace period is over, the run ends even if the last reply never showed.
            QTimer::singleShot(graceMs, &form, [&] {
                graceOver = true;
                recorder.poke();
            });
        });
    };

    out.rssBeforeKb = bench::currentRssKbSelf();
    const double cpuBefore = bench::cpuSecondsSelf();
    QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
    // The run gets three times its nominal polling time plus 10 s.
    const int timeoutMs = pollCase.polls * pollCase.intervalMs * 3 + 10000;
    // The run ends after the stop, once the last reply is on screen or the grace period is over.
    recorder.runUntil([&] { return stopped && (!recorder.pending || graceOver); }, timeoutMs);
    const double cpuAfter = bench::cpuSecondsSelf();
    out.rssAfterKb = bench::currentRssKbSelf();
    out.peakRssKb = bench::peakRssKb();
    // The hook captures locals of this function, so it is cleared before the recorder is used to
    // report.
    recorder.afterRequest = nullptr;

    recorder.report(out);
    // Process CPU over the whole run is divided by the requests sent. For example, 0.3 s over 100
    // requests gives 3 ms. `std::max` keeps a run with no requests from dividing by zero.
    out.cpuMsPerPoll = (cpuAfter - cpuBefore) * 1000.0 / std::max(1, out.sent);
    out.rss.assign(rss.begin(), rss.begin() + long(rssCount));
    out.messages = dialogs.texts;
    // If the stop was never reached, the figures are still reported, but an error is set as well.
    if (!stopped)
        out.error = QStringLiteral("only %1 of %2 polls were sent in time").arg(out.sent).arg(pollCase.polls);
    return out;
}
