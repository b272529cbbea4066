// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/line_poller.h"

#include "cli/answers.h"
#include "cli/records.h"
#include "client/module_client.h"
#include "link/transport.h"
#include "module/requests.h"

#include <algorithm>
#include <limits>

namespace {
// Reopening the line waits 1000 ms at first, doubling up to 30000 ms.
constexpr qint64 kFirstReopenMs = 1000;
constexpr qint64 kMaxReopenMs = 30000;
constexpr qint64 kFirstBackoffFloorMs = 1000;
} // namespace

// One transport and client serve the whole line. Each configured address gets its own schedule at
// the configured interval.
LinePoller::LinePoller(const LineConfig& config, const LineChoice& choice, QObject* parent)
    : QObject(parent), config_(config), choice_(choice), transport_(makeLineTransport(choice)) {
    client_ = std::make_unique<ModuleClient>(*transport_, config_.baud);
    for (int address : config_.addresses)
        modules_.append(Module{address, RoundSchedule(config_.intervalMs), 0, 0, std::nullopt, 0});
    // wake_ calls next() when the soonest module is due. reopen_ calls open() after the current
    // reopen wait.
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { next(); });
    reopen_.setSingleShot(true);
    connect(&reopen_, &QTimer::timeout, this, [this] { open(); });
    // A port lost between polls (the adapter pulled while the line rests) is lost now, not at
    // the next poll; one lost during a poll ends that poll, which says so.
    connect(transport_.get(), &Transport::lost, this, [this] {
        // This handles only a loss between polls. During a poll the reply path reports the loss,
        // and while reopen_ runs the loss is already known.
        if (!stopped_ && !busy_ && !reopen_.isActive())
            lineLost(transport_->why());
    });
}

LinePoller::~LinePoller() {
    // stop() runs while client_ still exists, because it cancels the client's calls.
    stop();
    client_.reset();
}

bool LinePoller::portOpen() const {
    return transport_->isOpen();
}

void LinePoller::start() {
    stopped_ = false;
    // clock_ is the time base for every module's due time.
    clock_.start();
    open();
}

void LinePoller::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    wake_.stop();
    reopen_.stop();
    // Cancelled replies are ignored by the poll callback, which also checks stopped_.
    client_->cancelAll();
    if (transport_->state() != Transport::State::Closed)
        transport_->close();
}

void LinePoller::open() {
    if (stopped_)
        return;
    // openLine blocks in a local event loop for up to the connect timeout.
    if (const auto opened = openLine(*transport_, choice_, config_.baud); !opened) {
        // The reopen wait goes 1000, 2000, 4000 ms, and so on up to 30000, and returns to 0 on
        // success.
        reopenBackoffMs_ =
            reopenBackoffMs_ == 0 ? kFirstReopenMs : std::min(reopenBackoffMs_ * 2, kMaxReopenMs);
        // portReported_ lets a port-down report be sent once per outage. The matching up report is
        // sent only if a down report was sent.
        if (!portReported_) {
            portReported_ = true;
            emit portChanged(false, opened.why());
        }
        for (Module& module : modules_)
            setOnline(module, false);
        reopen_.start(int(reopenBackoffMs_));
        return;
    }
    reopenBackoffMs_ = 0;
    if (portReported_) {
        portReported_ = false;
        emit portChanged(true, {});
    }
    // Everyone is asked at once, offline or not: the port itself was the fault.
    const qint64 now = clock_.elapsed();
    // After a reopen every module is due now, with its backoff and silence count cleared.
    for (Module& module : modules_) {
        module.dueMs = now;
        module.backoffMs = 0;
        module.silentPolls = 0;
    }
    next();
}

void LinePoller::next() {
    // Only one poll runs at a time, and none runs while a reopen is waiting.
    if (stopped_ || busy_ || reopen_.isActive())
        return;
    if (!transport_->isOpen())
        return lineLost(transport_->why());
    Module* soonest = nullptr;
    // The strict < makes the first module in configuration order win a tie.
    for (Module& module : modules_)
        if (!soonest || module.dueMs < soonest->dueMs)
            soonest = &module;
    if (!soonest)
        return;
    const qint64 wait = soonest->dueMs - clock_.elapsed();
    if (wait > 0) {
        // The wait is clamped to int because QTimer takes an int.
        wake_.start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
        return;
    }
    poll(*soonest);
}

void LinePoller::poll(Module& module) {
    busy_ = true;
    const qint64 started = clock_.elapsed();
    RegisterReadRequest request;
    request.address = quint8(module.address);
    request.function = kFunctionReadHoldingRegisters;
    // first counts registers from 1, and the request counts from 0: first 1 gives start 0.
    request.start = quint16(config_.first - 1);
    request.count = quint16(config_.count);
    CallOptions options;
    if (config_.timeoutMs)
        options.timeout = std::chrono::milliseconds(*config_.timeoutMs);
    options.retries = config_.retries;
    // The callback captures the address, not a pointer to the module, and finds the module again
    // by address.
    const int address = module.address;
    client_->send(request, options, [this, address, started](const ClientAnswer<ModuleReply>& reply) {
        if (stopped_ || reply.error == ClientError::Cancelled)
            return;
        const Answer answer = answerOf(reply, transport_->why());
        ModulePoll poll{address, localNow(), answer.outcome, answer.detail, {}};
        if (answer.ok())
            if (const auto* registers = std::get_if<RegisterReply>(&*answer.reply))
                poll.words = registers->words;
        const auto module = std::find_if(modules_.begin(), modules_.end(),
                                         [address](const Module& m) { return m.address == address; });
        if (module == modules_.end())
            return;
        // NoAnswer counts as a silent module. PortUnavailable counts as a line lost, which stops
        // polling until a reopen.
        answered(*module, started, poll, answer.severity == ExitStatus::NoAnswer,
                 answer.severity == ExitStatus::PortUnavailable);
    });
}

void LinePoller::answered(Module& module, qint64 startedMs, const ModulePoll& poll, bool silent,
                          bool lineFault) {
    // busy_ is cleared before polled is sent and before next(). polled is sent even when the line
    // is lost.
    busy_ = false;
    emit polled(poll);
    if (lineFault)
        return lineLost(poll.detail.isEmpty() ? replyStatusToken(poll.outcome) : poll.detail);
    // The next due time comes from the schedule, based on when the poll started.
    const qint64 due = module.schedule.started(startedMs);
    if (!silent) {
        module.silentPolls = 0;
        module.backoffMs = 0;
        module.dueMs = due;
        setOnline(module, true);
    } else if (++module.silentPolls < config_.offlineAfter) {
        module.dueMs = due;
    } else {
        setOnline(module, false);
        // Asked again after twice the interval at first, then twice as long each time, up to the cap.
        const qint64 floor = std::max<qint64>(2 * qint64(config_.intervalMs), kFirstBackoffFloorMs);
        module.backoffMs = module.backoffMs == 0 ? floor : module.backoffMs * 2;
        module.backoffMs =
            std::min<qint64>(module.backoffMs, std::max<qint64>(config_.backoffMaxMs, config_.intervalMs));
        // The backoff is counted from the time of the answer, not the start of the poll.
        module.dueMs = clock_.elapsed() + module.backoffMs;
    }
    next();
}

void LinePoller::setOnline(Module& module, bool online) {
    // availabilityChanged is sent only when the stored state changes.
    if (module.online == online)
        return;
    module.online = online;
    emit availabilityChanged(module.address, online);
}

void LinePoller::lineLost(const QString& why) {
    // Nothing else is queued on the client: one poll at a time.
    if (transport_->state() != Transport::State::Closed)
        transport_->close();
    // Setting portReported_ makes a successful reopen report the port as up.
    portReported_ = true;
    emit portChanged(false, why.isEmpty() ? QStringLiteral("%1 went away").arg(config_.port)
                                          : QStringLiteral("%1 went away: %2").arg(config_.port, why));
    for (Module& module : modules_)
        setOnline(module, false);
    // The first reopen comes after 1000 ms. If it fails, open() doubles the wait, so the next
    // comes after 2000 ms.
    reopenBackoffMs_ = kFirstReopenMs;
    reopen_.start(int(reopenBackoffMs_));
}
