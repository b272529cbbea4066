// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "client/bus_scan.h"

#include "cli/list_files.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/round_schedule.h"
#include "link/transport.h"
#include "settings/whole_file.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <limits>

namespace {

// Flushes after every line, so a reader on a pipe sees each result as soon as it is made.
void print(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// read: each module in turn, one round per poll, rounds every --every ms; --for is a deadline
// that ends the run at its time even while a poll waits for its answer. A port lost in a run
// bounded by time (--for, or until interrupted) is reopened by a later round, after a wait that
// grows up to Reconnection::kLongestWait; rounds before then ask nothing. A run of counted
// polls ends at the loss.
class ReadRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    // The summary goes to stdout only in table format, which leaves stdout to the records alone in
    // other formats. A reconnection and the lost-port note exist only when no poll count is given.
    void start() override {
        std::FILE* summary = invocation_.format == OutputFormat::Table ? stdout : stderr;
        writer_ = std::make_unique<RecordWriter>(invocation_.format, invocation_.firstSensor,
                                                 invocation_.registers, stdout, summary);
        writer_->header();
        nextRound_.setSingleShot(true);
        nextRound_.setTimerType(Qt::PreciseTimer);
        connect(&nextRound_, &QTimer::timeout, this, [this] { round(); });
        sinceStart_.start();
        // A run without a poll count is bounded by time, so a lost port is waited out by the
        // Reconnection instead of ending the run.
        if (!invocation_.polls) {
            reconnection_ = std::make_unique<Reconnection>(transport_, line_.name);
            // The run goes on, but a script learns that the port went away during it.
            connect(&transport_, &Transport::lost, this,
                    [this] { worst_ = worse(worst_, ExitStatus::PortUnavailable); });
            connect(reconnection_.get(), &Reconnection::note, this,
                    [this](const QString& text) { complain(text); });
        }
        if (invocation_.forMs) {
            deadline_ = QDeadlineTimer(*invocation_.forMs, Qt::PreciseTimer);
            deadlineTimer_.setSingleShot(true);
            deadlineTimer_.setTimerType(Qt::PreciseTimer);
            connect(&deadlineTimer_, &QTimer::timeout, this, [this] { awaitDeadline(); });
            // Called once here to arm the first span; each expiry calls it again until the
            // deadline has fully passed.
            awaitDeadline();
        }
        // The first round starts at once, without waiting an --every interval.
        round();
    }

    // The poll in flight gives no record and is not counted: it was neither answered nor
    // missed, and a row for it would read as a fault of the module.
    void stop() override {
        // The timers stop first so that no round begins. ask's callback drops the Cancelled answer
        // that cancelRequests causes, so end() alone writes the summary and finishes.
        nextRound_.stop();
        deadlineTimer_.stop();
        cancelRequests();
        end();
    }

private:
    // A timer's interval ends at 24.8 days; --for may be longer.
    void awaitDeadline() {
        // remainingTime is 0 once the deadline has passed. Otherwise the timer is armed for at
        // most INT_MAX ms and this repeats on each expiry, so a 30-day --for takes two spans.
        const qint64 left = deadline_.remainingTime();
        if (left == 0) {
            // A run whose every poll was still waiting at its end heard nothing: that is no
            // success, whatever the pending poll might have got later.
            if (answers_ == 0)
                worst_ = worse(worst_, ExitStatus::NoAnswer);
            return stop();
        }
        deadlineTimer_.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    }

    void round() {
        // The run ends instead of polling once the count of rounds is met or the deadline has
        // expired.
        const bool pollsDone = invocation_.polls && rounds_ >= *invocation_.polls;
        if (pollsDone || (invocation_.forMs && deadline_.hasExpired()))
            return end();
        // RoundSchedule turns this round's start, read on sinceStart_, into the time at which the
        // next round is due.
        nextDue_ = schedule_.started(sinceStart_.elapsed());
        ++rounds_;
        // While the reconnection is not ready, next_ starts past the last address, so askNext asks
        // nothing and only schedules the next round; rounds_ still counts this round.
        next_ = reconnection_ && !reconnection_->ready() ? invocation_.addresses.size() : 0;
        askNext();
    }

    void askNext() {
        if (next_ >= invocation_.addresses.size()) {
            // An overdue round gets a wait of 0: due at 1000 ms and now at 1250 ms starts the next
            // round at once. With 300 ms left and 500 ms to wait, the run ends now rather than
            // sleeping past its deadline.
            const qint64 wait = std::max<qint64>(0, nextDue_ - sinceStart_.elapsed());
            // No round would start before the deadline: nothing to wait for.
            if (invocation_.forMs && wait >= deadline_.remainingTime())
                return end();
            nextRound_.start(int(wait));
            return;
        }
        const int address = invocation_.addresses.at(next_++);
        RegisterReadRequest request;
        request.address = quint8(address);
        request.function = kFunctionReadHoldingRegisters;
        // Sensor positions count from 1 and registers from 0, so a first sensor of 1 reads from
        // register 0.
        request.start = quint16(invocation_.firstSensor - 1);
        request.count = quint16(invocation_.registers);
        ask(request, [this, address](const Answer& answer) { answered(address, answer); });
    }

    void answered(int address, const Answer& answer) {
        // Every answered poll gives a record, faults included; words are filled only for an ok
        // answer whose reply is a RegisterReply.
        PollRecord record{localNow(), address, answer.outcome, answer.detail, {}};
        if (answer.ok())
            if (const auto* reply = std::get_if<RegisterReply>(&*answer.reply))
                record.words = reply->words;
        writer_->record(record);
        ++answers_;
        worst_ = worse(worst_, answer.severity);
        // With a reconnection, a lost port neither ends the run nor is reported here. Without one,
        // as in a counted run, the loss is reported once and the run ends.
        if (answer.severity == ExitStatus::PortUnavailable && reconnection_) {
            // Said once by the reconnection; the round's other modules find the port closed.
        } else if (answer.severity == ExitStatus::PortUnavailable) {
            complain(failure(QStringLiteral("polling module %1").arg(address), answer));
            return end();
        }
        askNext();
    }

    // The guard makes sure a stop after the deadline, or any second call, writes the summary and
    // finishes only once.
    void end() {
        if (ended_)
            return;
        ended_ = true;
        nextRound_.stop();
        deadlineTimer_.stop();
        writer_->summary();
        finish(worst_);
    }

    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<Reconnection> reconnection_;
    QElapsedTimer sinceStart_;
    QTimer nextRound_;
    QDeadlineTimer deadline_;
    QTimer deadlineTimer_;
    // Built from --every at construction. invocation_ belongs to the base class and is initialised
    // before this member.
    RoundSchedule schedule_{invocation_.everyMs};
    qint64 nextDue_ = 0;
    int rounds_ = 0;
    int answers_ = 0; // polls that ended in an answer or a fault, not cancelled
    qsizetype next_ = 0;
    bool ended_ = false;
    ExitStatus worst_ = ExitStatus::Ok;
};

// scan: the bus scan, its modules as plain lines; on a terminal, a bar that counts them.
class ScanRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    // With no rate list, the line's own rate is scanned. The total counts every address at every
    // rate, so addresses 1..10 at two rates make 20 steps. The heading is printed only to a
    // terminal, so piped output holds module lines alone.
    void start() override {
        const QList<int> rates =
            invocation_.scanRates.isEmpty() ? QList<int>{line_.rate} : invocation_.scanRates;
        const int total = (invocation_.scanTo - invocation_.scanFrom + 1) * int(rates.size());
        progress_ = std::make_unique<Progress>(QString(), total, barShown());
        if (isTerminal(stdout))
            progress_->result(QStringLiteral("address   rate  sensors"));
        scan_ = std::make_unique<BusScan>(client_, transport_);
        connect(scan_.get(), &BusScan::rateStarted, this, [this](int rate, int timeoutMs) {
            progress_->note(QStringLiteral("kr7300d scan: addresses %1..%2 at %3 baud, timeout %4 ms")
                                .arg(invocation_.scanFrom)
                                .arg(invocation_.scanTo)
                                .arg(rate)
                                .arg(timeoutMs));
        });
        // done is cumulative, so the bar advances by its difference from the last count seen.
        connect(scan_.get(), &BusScan::progressed, this, [this](int done, int, int rate, int address) {
            if (stopped_)
                return; // the probe cancelled by stop(): that address is not done
            rate_ = rate;
            address_ = address;
            showCount();
            progress_->advance(done - done_);
            done_ = done;
        });
        // A module heard at a rate stays unlisted until found reports it with its sensor count.
        // found removes the heard entry with the same address and rate first, so each module is
        // listed once.
        connect(scan_.get(), &BusScan::heard, this, [this](int address, int rate) {
            unlisted_ << ScanFind{address, rate, std::nullopt};
            showCount();
        });
        connect(scan_.get(), &BusScan::found, this, [this](const ScanFind& find) {
            unlisted_.removeIf([&](const ScanFind& heard) {
                return heard.address == find.address && heard.rate == find.rate;
            });
            list(find);
        });
        // Index 1 counts GatewayNoPath answers and index 0 counts every other gateway status.
        connect(scan_.get(), &BusScan::gatewayAnswered, this, [this](int, int, ReplyStatus status) {
            ++gatewayAnswers_[status == ReplyStatus::GatewayNoPath];
        });
        // Leftover heard modules are listed and the bar is closed before any complaint is printed.
        // A port failure is reported ahead of a stop, and a stopped scan that found modules still
        // ends Ok.
        connect(scan_.get(), &BusScan::finished, this, [this](bool stopped, const QString& failure) {
            // Those a stop left unlisted, without their sensor count.
            for (const ScanFind& heard : std::as_const(unlisted_))
                list(heard);
            unlisted_.clear();
            progress_->finish();
            // A gateway's answers are no modules; said once each, with their count.
            if (gatewayAnswers_[1] > 0)
                complain(QStringLiteral("the gateway has no path to %1 of the addresses (%2)")
                             .arg(gatewayAnswers_[1])
                             .arg(replyStatusToken(ReplyStatus::GatewayNoPath)));
            if (gatewayAnswers_[0] > 0)
                complain(QStringLiteral("at %1 of the addresses no module responded to the gateway (%2)")
                             .arg(gatewayAnswers_[0])
                             .arg(replyStatusToken(ReplyStatus::GatewayNoReply)));
            if (!failure.isEmpty()) {
                complain(QStringLiteral("%1: %2").arg(line_.name, failure));
                return finish(ExitStatus::PortUnavailable);
            }
            if (stopped) {
                // done_ of 0 means no probe was reported before the stop; otherwise address_ and
                // rate_ hold the last one.
                const QString where =
                    done_ == 0 ? QStringLiteral("at the first address")
                               : QStringLiteral("after address %1 at %2 baud").arg(address_).arg(rate_);
                complain(QStringLiteral("interrupted %1; %2 so far")
                             .arg(where, listed_ == 0 ? QStringLiteral("no module answered")
                                                      : QStringLiteral("%1 answered").arg(modules(listed_))));
                return finish(listed_ == 0 ? ExitStatus::NoAnswer : ExitStatus::Ok);
            }
            if (listed_ == 0) {
                complain(QStringLiteral("no module answered"));
                return finish(ExitStatus::NoAnswer);
            }
            finish(ExitStatus::Ok);
        });
        scan_->start(rates, invocation_.scanFrom, invocation_.scanTo, invocation_.timeoutMs,
                     invocation_.retries);
    }

    // The probe in flight cancelled; the scan then ends with what answered before it.
    void stop() override {
        // Does nothing before the scan starts or after it ends. stopped_ is set before cancelling,
        // so the cancelled probe's progress report is ignored.
        if (!scan_ || !scan_->running())
            return;
        stopped_ = true;
        scan_->stop();
        client_.cancelAll();
    }

private:
    static QString modules(int count) {
        return count == 1 ? QStringLiteral("1 module") : QStringLiteral("%1 modules").arg(count);
    }

    void showCount() {
        progress_->setLabel(QStringLiteral("%1 baud, address %2, found %3")
                                .arg(rate_)
                                .arg(address_)
                                .arg(listed_ + int(unlisted_.size())));
    }

    // Right-aligns the fields under the heading, with the address in 7 columns, the rate in 6 and
    // the sensors in 8. A module that was only heard shows '-' for its count.
    void list(const ScanFind& find) {
        ++listed_;
        progress_->result(QStringLiteral("%1 %2 %3")
                              .arg(find.address, 7)
                              .arg(find.rate, 6)
                              .arg(find.sensors ? QString::number(*find.sensors) : QStringLiteral("-"), 8));
    }

    std::unique_ptr<Progress> progress_;
    std::unique_ptr<BusScan> scan_;
    QList<ScanFind> unlisted_;       // heard at the rate being tried, listed once it is done
    int gatewayAnswers_[2] = {0, 0}; // no response, no path
    int done_ = 0;
    int listed_ = 0;
    int rate_ = 0;
    int address_ = 0;
    bool stopped_ = false;
};

// address, identify, count: one request, one line (address --set without --address: two).
class SingleRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    // Without a new address, the address is read by broadcast. With a new address and a given
    // address, the change goes straight to the given one. Otherwise the address is read first and
    // the change goes to the module that answered.
    void start() override {
        switch (invocation_.command) {
        case Command::Address:
            if (!invocation_.newAddress)
                return readAddress([this](quint8 address) { done(QString::number(address)); });
            if (!invocation_.addresses.isEmpty())
                return changeAddress(quint8(invocation_.addresses.first()));
            // As the window does: the one module's address first, by broadcast.
            return readAddress([this](quint8 address) { changeAddress(address); });
        case Command::Identify: {
            const quint8 address = quint8(invocation_.addresses.first());
            return send(IdentifyRequest{address, quint8(invocation_.position)},
                        QStringLiteral("identifying into position %1 of module %2")
                            .arg(invocation_.position)
                            .arg(address),
                        [this](const ModuleReply& reply) {
                            // std::get expects the SerialNumberReply that the client hands back
                            // for an IdentifyRequest.
                            done(serialNumberText(std::get<SerialNumberReply>(reply).serial));
                        });
        }
        case Command::Count:
            return send(SensorSearchRequest{}, QStringLiteral("counting the sensors"),
                        [this](const ModuleReply& reply) {
                            done(QString::number(std::get<SensorCountReply>(reply).sensors));
                        });
        // Any other command reaching this run is a usage error.
        default:
            return finish(ExitStatus::Usage);
        }
    }

    // The message names the request in flight from asking_ and request_, which send sets. abandon
    // then ends the run unless it has already finished.
    void stop() override {
        cancelRequests();
        QString message = QStringLiteral("interrupted while %1").arg(asking_);
        // The request is on the wire and cannot be taken back.
        if (std::holds_alternative<AddressChangeRequest>(request_))
            message +=
                QStringLiteral("; the module may have taken the new address (kr7300d address reads it)");
        else if (const auto* identify = std::get_if<IdentifyRequest>(&request_))
            message += QStringLiteral("; the module may have stored the sensor's number at position %1 "
                                      "(kr7300d serials read shows it)")
                           .arg(identify->position);
        complain(message);
        abandon();
    }

private:
    void readAddress(std::function<void(quint8)> then) {
        send(AddressReadRequest{}, QStringLiteral("reading the address"),
             [then](const ModuleReply& reply) { then(std::get<AddressReply>(reply).address); });
    }

    void changeAddress(quint8 address) {
        send(AddressChangeRequest{address, quint16(*invocation_.newAddress)},
             QStringLiteral("changing the address of module %1").arg(address),
             [this](const ModuleReply& reply) {
                 done(QString::number(std::get<AddressChangeReply>(reply).address));
             });
    }

    void done(const QString& line) {
        print(line);
        finish(ExitStatus::Ok);
    }

    // asking_ and request_ are set before the request goes out, so stop() can name it. An ok
    // answer without a reply value falls through and exits BadAnswer, because its own severity is
    // Ok.
    void send(const ModuleRequest& request, const QString& what,
              std::function<void(const ModuleReply&)> then) {
        asking_ = what;
        request_ = request;
        ask(request, [this, request, what, then](const Answer& answer) {
            if (answer.ok() && answer.reply)
                return then(*answer.reply);
            // A garbled broadcast gets its own hint, since several modules answering at once spoil
            // each other's reply.
            if (garbledBroadcast(request, answer))
                complain(QStringLiteral("%1: several modules answered at once (%2): use scan")
                             .arg(what, answer.status()));
            else
                complain(failure(what, answer));
            finish(answer.ok() ? ExitStatus::BadAnswer : answer.severity);
        });
    }

    // The request in flight, and what it is as its failure names it.
    ModuleRequest request_;
    QString asking_;
};

// serials read: positions 1..N, then the list file whole, or nothing.
class SerialsReadRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    void start() override {
        progress_ = std::make_unique<Progress>(QStringLiteral("serial numbers read"), invocation_.serialCount,
                                               barShown());
        readNext();
    }

    // A list is whole or not written: one cut short would read as a module with fewer sensors.
    void stop() override {
        cancelRequests();
        progress_->finish();
        complain(QStringLiteral("interrupted after %1 of %2 positions; no list written")
                     .arg(serials_.size())
                     .arg(invocation_.serialCount));
        abandon();
    }

private:
    void readNext() {
        // The next position follows from how many serials are stored: after 3 reads, position 4 is
        // asked. Past serialCount the list is saved.
        const int position = int(serials_.size()) + 1;
        if (position > invocation_.serialCount)
            return save();
        const quint8 address = quint8(invocation_.addresses.first());
        ask(SerialNumberReadRequest{address, quint8(position)},
            [this, position, address](const Answer& answer) {
                // Any failure ends the run with nothing written, so a list is either whole or
                // absent.
                if (!answer.ok() || !answer.reply) {
                    progress_->finish();
                    complain(
                        failure(QStringLiteral("reading position %1 of module %2").arg(position).arg(address),
                                answer) +
                        QStringLiteral("; no list written"));
                    return finish(answer.severity);
                }
                serials_ << std::get<SerialNumberReply>(*answer.reply).serial;
                progress_->advance();
                readNext();
            });
    }

    void save() {
        progress_->finish();
        const QByteArray file = listFileOf(serials_);
        // With no output file, the list's bytes go to stdout unchanged. A failed writeWholeFile
        // gives its reason through why().
        if (invocation_.outFile.isEmpty()) {
            std::fwrite(file.constData(), 1, size_t(file.size()), stdout);
            std::fflush(stdout);
            return finish(ExitStatus::Ok);
        }
        if (const auto written = writeWholeFile(invocation_.outFile, file); !written) {
            complain(QStringLiteral("cannot write %1: %2").arg(invocation_.outFile, written.why()));
            return finish(ExitStatus::FileError);
        }
        finish(ExitStatus::Ok);
    }

    std::unique_ptr<Progress> progress_;
    QList<SerialNumberBytes> serials_;
};

// serials write: each entry to its position, its echo checked by the client; failures listed.
class SerialsWriteRun : public CommandRun {
public:
    SerialsWriteRun(const Invocation& invocation, const LineChoice& line, ModuleClient& client,
                    Transport& transport, ListToWrite list)
        : CommandRun(invocation, line, client, transport), list_(std::move(list)) {}

    void start() override {
        for (int number : list_.skipped)
            std::fprintf(stderr, "kr7300d serials write: entry %d is empty, position %d left as it is\n",
                         number, number);
        progress_ = std::make_unique<Progress>(QStringLiteral("serial numbers written"),
                                               int(list_.entries.size()), barShown());
        writeNext();
    }

    // The entry on the wire is not waited for: its echo could take the timeout and every retry,
    // and a retry would write again after the signal. It is named as unconfirmed; the module may
    // have stored it, which serials read shows, and writing it again does no harm.
    void stop() override {
        cancelRequests();
        end();
    }

private:
    void writeNext() {
        if (next_ >= list_.entries.size())
            return end();
        const ListEntry entry = list_.entries.at(next_++);
        const quint8 address = quint8(invocation_.addresses.first());
        // Set before the request so an interruption names this entry; the callback clears it as
        // soon as any answer arrives.
        unconfirmed_ = entry.number;
        ask(SerialNumberWriteRequest{address, quint8(entry.number), entry.serial},
            [this, entry, address](const Answer& answer) {
                unconfirmed_.reset();
                progress_->advance();
                // A failed entry stops the writing only when the port is unavailable. The worst
                // severity seen becomes the exit status.
                if (answer.ok()) {
                    ++written_;
                } else {
                    failed_ << entry.number;
                    worst_ = worse(worst_, answer.severity);
                    progress_->note(QStringLiteral("kr7300d serials write: ") +
                                    failure(QStringLiteral("entry %1 (%2) to position %1 of module %3")
                                                .arg(entry.number)
                                                .arg(serialNumberText(entry.serial))
                                                .arg(address),
                                            answer));
                    if (answer.severity == ExitStatus::PortUnavailable)
                        return end();
                }
                writeNext();
            });
    }

    // Puts every count on one line. With entries 1..5, where entry 2 fails because the port is
    // lost, it reads "1 of 5 entries written; failed: 2; stopped before entry 3".
    void end() {
        progress_->finish();
        QString line = QStringLiteral("%1 of %2 entries written").arg(written_).arg(list_.entries.size());
        if (!failed_.isEmpty()) {
            QStringList numbers;
            for (int number : failed_)
                numbers << QString::number(number);
            line += QStringLiteral("; failed: ") + numbers.join(u',');
        }
        if (unconfirmed_)
            line += QStringLiteral("; entry %1 unconfirmed (interrupted before its echo)").arg(*unconfirmed_);
        // next_ already points past the entry in flight, so this names the first entry never sent.
        if (next_ < list_.entries.size())
            line += QStringLiteral("; stopped before entry %1").arg(list_.entries.at(next_).number);
        std::fprintf(stderr, "kr7300d serials write: %s\n", qPrintable(line));
        finish(worst_);
    }

    ListToWrite list_;
    std::unique_ptr<Progress> progress_;
    qsizetype next_ = 0;
    int written_ = 0;
    QList<int> failed_;
    std::optional<int> unconfirmed_; // the entry on the wire
    ExitStatus worst_ = ExitStatus::Ok;
};

} // namespace

// A timeout is set only when one is given, which leaves the client's default otherwise; retries
// are always copied.
CommandRun::CommandRun(const Invocation& invocation, const LineChoice& line, ModuleClient& client,
                       Transport& transport)
    : invocation_(invocation), line_(line), client_(client), transport_(transport) {
    if (invocation.timeoutMs)
        options_.timeout = std::chrono::milliseconds(*invocation.timeoutMs);
    options_.retries = invocation.retries;
}

// The bar is drawn only when stderr is a terminal and never when tracing.
bool CommandRun::barShown() const {
    return !invocation_.trace && isTerminal(stderr);
}

// Each answer is converted with the transport's current reason for a port fault. Once
// cancelRequests has run, Cancelled answers are dropped, so stop() alone decides how the run ends.
void CommandRun::ask(const ModuleRequest& request, std::function<void(const Answer&)> done) {
    client_.send(request, options_, [this, done = std::move(done)](const ClientAnswer<ModuleReply>& answer) {
        if (cancelling_ && answer.error == ClientError::Cancelled)
            return;
        done(answerOf(answer, transport_.why()));
    });
}

void CommandRun::cancelRequests() {
    cancelling_ = true;
    client_.cancelAll();
}

void CommandRun::complain(const QString& message) const {
    std::fprintf(stderr, "kr7300d %s: %s\n", qPrintable(commandName(invocation_.command)),
                 qPrintable(message));
    std::fflush(stderr);
}

// Emits finished exactly once; later calls, such as a callback that arrives after a stop, do
// nothing.
void CommandRun::finish(ExitStatus status) {
    if (finished_)
        return;
    finished_ = true;
    emit finished(exitCode(status));
}

// An interrupt after the run has finished is ignored, so stop() never runs on a finished command.
void CommandRun::interrupt() {
    if (!finished_)
        stop();
}

// Marks the run abandoned and finishes it with Ok, unless it has already finished.
void CommandRun::abandon() {
    if (finished_)
        return;
    abandoned_ = true;
    finish(ExitStatus::Ok);
}

// Uses the detail as the reason where there is one, and the status token otherwise. OtherAddress
// names the module that answered only when its address is known; otherwise it falls to the plain
// bad-answer text.
QString CommandRun::failure(const QString& what, const Answer& answer) const {
    const QString status = answer.status();
    const QString reason = answer.detail.isEmpty() ? status : answer.detail;
    switch (answer.outcome.status) {
    case ReplyStatus::NoReply:
    case ReplyStatus::LineBusy:
        return what + QStringLiteral(": no answer (%1)").arg(status);
    case ReplyStatus::PortError:
        return what + QStringLiteral(": %1 keeps failing: %2").arg(line_.name, reason);
    case ReplyStatus::PortLost:
        return what + QStringLiteral(": %1 went away: %2").arg(line_.name, reason);
    case ReplyStatus::NotOpen:
        return what + QStringLiteral(": %1 is not open (%2)").arg(line_.name, status);
    case ReplyStatus::WriteFailed:
        return what + QStringLiteral(": %1 refused the request: %2").arg(line_.name, reason);
    case ReplyStatus::Cancelled:
        return what + QStringLiteral(": cancelled");
    case ReplyStatus::OtherAddress:
        if (!answer.detail.isEmpty())
            return what + QStringLiteral(": bad answer (%1: module %2 answered)").arg(status, answer.detail);
        break;
    default:
        break;
    }
    return what + QStringLiteral(": bad answer (%1)").arg(status);
}

// Returns null for SerialsWrite and Monitor, so callers must build those runs another way.
std::unique_ptr<CommandRun> makeCommandRun(const Invocation& invocation, const LineChoice& line,
                                           ModuleClient& client, Transport& transport) {
    switch (invocation.command) {
    case Command::Scan:
        return std::make_unique<ScanRun>(invocation, line, client, transport);
    case Command::Read:
        return std::make_unique<ReadRun>(invocation, line, client, transport);
    case Command::Address:
    case Command::Identify:
    case Command::Count:
        return std::make_unique<SingleRun>(invocation, line, client, transport);
    case Command::SerialsRead:
        return std::make_unique<SerialsReadRun>(invocation, line, client, transport);
    case Command::SerialsWrite: // needs its list: see makeSerialsWriteRun
    case Command::Monitor:      // runs on its own: see runMonitor
        break;
    }
    return nullptr;
}

std::unique_ptr<CommandRun> makeSerialsWriteRun(const Invocation& invocation, const LineChoice& line,
                                                ModuleClient& client, Transport& transport,
                                                ListToWrite list) {
    return std::make_unique<SerialsWriteRun>(invocation, line, client, transport, std::move(list));
}
