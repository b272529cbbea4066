// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "client/bus_scan.h"

#include "cli/interruption.h"
#include "cli/list_files.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "link/serial_link.h"
#include "settings/whole_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {

void print(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// read: each module in turn, one round per poll, rounds every --every ms from the first's start.
class ReadRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    void start() override {
        std::FILE* summary = invocation_.format == OutputFormat::Table ? stdout : stderr;
        writer_ = std::make_unique<RecordWriter>(invocation_.format, invocation_.registers, stdout, summary);
        writer_->header();
        connect(&interruption_, &Interruption::interrupted, this, [this] { stopping_ = true; });
        sinceStart_.start();
        round();
    }

private:
    void round() {
        const bool pollsDone = invocation_.polls && rounds_ >= *invocation_.polls;
        const bool timeDone = invocation_.forMs && rounds_ > 0 && sinceStart_.elapsed() >= *invocation_.forMs;
        const bool onePoll = !invocation_.polls && !invocation_.forMs && rounds_ >= 1;
        if (stopping_ || pollsDone || timeDone || onePoll)
            return end();
        ++rounds_;
        next_ = 0;
        askNext();
    }

    void askNext() {
        if (next_ >= invocation_.addresses.size()) {
            // The next round at its time; one that is late starts at once, none is skipped.
            const qint64 due = qint64(rounds_) * invocation_.everyMs;
            const qint64 wait = std::max<qint64>(0, due - sinceStart_.elapsed());
            if (invocation_.forMs && sinceStart_.elapsed() + wait >= *invocation_.forMs)
                return end();
            QTimer::singleShot(int(wait), Qt::PreciseTimer, this, [this] { round(); });
            return;
        }
        const int address = invocation_.addresses.at(next_++);
        RegisterReadRequest request;
        request.address = quint8(address);
        request.function = kFunctionReadHoldingRegisters;
        request.start = 0;
        request.count = quint16(invocation_.registers);
        ask(request, [this, address](const Answer& answer) { answered(address, answer); });
    }

    void answered(int address, const Answer& answer) {
        PollRecord record{QDateTime::currentDateTime(), address, answer.status, {}};
        if (answer.ok())
            if (const auto* reply = std::get_if<RegisterReply>(&*answer.reply))
                record.words = reply->words;
        writer_->record(record);
        worst_ = worse(worst_, answer.severity);
        if (answer.severity == ExitStatus::PortUnavailable) {
            complain(QStringLiteral("%1 went away: %2").arg(line_.name, answer.detail));
            return end();
        }
        if (stopping_)
            return end();
        askNext();
    }

    void end() {
        writer_->summary();
        finish(worst_);
    }

    std::unique_ptr<RecordWriter> writer_;
    QElapsedTimer sinceStart_;
    int rounds_ = 0;
    qsizetype next_ = 0;
    bool stopping_ = false;
    ExitStatus worst_ = ExitStatus::Ok;
};

// scan: the bus scan, its modules as plain lines.
class ScanRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    void start() override {
        const QList<int> rates =
            invocation_.scanRates.isEmpty() ? QList<int>{line_.rate} : invocation_.scanRates;
        const int total = (invocation_.scanTo - invocation_.scanFrom + 1) * int(rates.size());
        progress_ = std::make_unique<Progress>(QString(), total);
        if (isTerminal(stdout))
            progress_->result(QStringLiteral("address   rate  sensors"));
        scan_ = std::make_unique<BusScan>(client_, link_);
        connect(scan_.get(), &BusScan::rateStarted, this, [this](int rate, int timeoutMs) {
            progress_->note(QStringLiteral("kr7300d scan: addresses %1..%2 at %3 baud, timeout %4 ms")
                                .arg(invocation_.scanFrom)
                                .arg(invocation_.scanTo)
                                .arg(rate)
                                .arg(timeoutMs));
        });
        connect(scan_.get(), &BusScan::progressed, this, [this](int done, int, int rate, int address) {
            progress_->setLabel(
                QStringLiteral("%1 baud, address %2, found %3").arg(rate).arg(address).arg(found_));
            progress_->advance(done - done_);
            done_ = done;
        });
        connect(scan_.get(), &BusScan::found, this, [this](const ScanFind& find) {
            ++found_;
            progress_->result(
                QStringLiteral("%1 %2 %3")
                    .arg(find.address, 7)
                    .arg(find.rate, 6)
                    .arg(find.sensors ? QString::number(*find.sensors) : QStringLiteral("-"), 8));
        });
        connect(scan_.get(), &BusScan::finished, this, [this](bool, const QString& failure) {
            progress_->finish();
            if (!failure.isEmpty()) {
                complain(QStringLiteral("%1: %2").arg(line_.name, failure));
                return finish(ExitStatus::PortUnavailable);
            }
            if (found_ == 0) {
                complain(QStringLiteral("no module answered"));
                return finish(ExitStatus::NoAnswer);
            }
            finish(ExitStatus::Ok);
        });
        connect(&interruption_, &Interruption::interrupted, scan_.get(), &BusScan::stop);
        scan_->start(rates, invocation_.scanFrom, invocation_.scanTo, invocation_.timeoutMs,
                     invocation_.retries);
    }

private:
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<BusScan> scan_;
    int done_ = 0;
    int found_ = 0;
};

// address, identify, count: one request, one line.
class SingleRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    void start() override {
        const quint8 address = quint8(invocation_.addresses.first());
        switch (invocation_.command) {
        case Command::Address:
            if (invocation_.newAddress)
                return send(AddressChangeRequest{address, quint16(*invocation_.newAddress)},
                            QStringLiteral("changing the address of module %1").arg(address),
                            [](const ModuleReply& reply) {
                                const auto& changed = std::get<AddressChangeReply>(reply);
                                print(QString::number(changed.address));
                            });
            return send(AddressReadRequest{}, QStringLiteral("reading the address"),
                        [](const ModuleReply& reply) {
                            print(QString::number(std::get<AddressReply>(reply).address));
                        });
        case Command::Identify:
            return send(IdentifyRequest{address, quint8(invocation_.position)},
                        QStringLiteral("identifying into position %1 of module %2")
                            .arg(invocation_.position)
                            .arg(address),
                        [](const ModuleReply& reply) {
                            print(serialNumberText(std::get<SerialNumberReply>(reply).serial));
                        });
        case Command::Count:
            return send(SensorSearchRequest{}, QStringLiteral("counting the sensors"),
                        [](const ModuleReply& reply) {
                            print(QString::number(std::get<SensorCountReply>(reply).sensors));
                        });
        default:
            return finish(ExitStatus::Usage);
        }
    }

private:
    void send(const ModuleRequest& request, const QString& what,
              std::function<void(const ModuleReply&)> show) {
        ask(request, [this, what, show](const Answer& answer) {
            if (!answer.ok() || !answer.reply) {
                complain(failure(what, answer));
                return finish(answer.severity);
            }
            show(*answer.reply);
            finish(ExitStatus::Ok);
        });
    }
};

// serials read: positions 1..N, then the list file whole, or nothing.
class SerialsReadRun : public CommandRun {
public:
    using CommandRun::CommandRun;

    void start() override {
        progress_ =
            std::make_unique<Progress>(QStringLiteral("serial numbers read"), invocation_.serialCount);
        readNext();
    }

private:
    void readNext() {
        const int position = int(serials_.size()) + 1;
        if (position > invocation_.serialCount)
            return save();
        const quint8 address = quint8(invocation_.addresses.first());
        ask(SerialNumberReadRequest{address, quint8(position)},
            [this, position, address](const Answer& answer) {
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
                    SerialLink& link, Interruption& interruption, ListToWrite list)
        : CommandRun(invocation, line, client, link, interruption), list_(std::move(list)) {}

    void start() override {
        for (int number : list_.skipped)
            std::fprintf(stderr, "kr7300d serials write: entry %d is empty, position %d left as it is\n",
                         number, number);
        progress_ =
            std::make_unique<Progress>(QStringLiteral("serial numbers written"), int(list_.entries.size()));
        connect(&interruption_, &Interruption::interrupted, this, [this] { stopping_ = true; });
        writeNext();
    }

private:
    void writeNext() {
        if (stopping_ || next_ >= list_.entries.size())
            return end();
        const ListEntry entry = list_.entries.at(next_++);
        const quint8 address = quint8(invocation_.addresses.first());
        ask(SerialNumberWriteRequest{address, quint8(entry.number), entry.serial},
            [this, entry, address](const Answer& answer) {
                progress_->advance();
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

    void end() {
        progress_->finish();
        QString line = QStringLiteral("%1 of %2 entries written").arg(written_).arg(list_.entries.size());
        if (!failed_.isEmpty()) {
            QStringList numbers;
            for (int number : failed_)
                numbers << QString::number(number);
            line += QStringLiteral("; failed: ") + numbers.join(u',');
        }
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
    bool stopping_ = false;
    ExitStatus worst_ = ExitStatus::Ok;
};

} // namespace

CommandRun::CommandRun(const Invocation& invocation, const LineChoice& line, ModuleClient& client,
                       SerialLink& link, Interruption& interruption)
    : invocation_(invocation), line_(line), client_(client), link_(link), interruption_(interruption) {
    if (invocation.timeoutMs)
        options_.timeout = std::chrono::milliseconds(*invocation.timeoutMs);
    options_.retries = invocation.retries;
}

void CommandRun::ask(const ModuleRequest& request, std::function<void(const Answer&)> done) {
    client_.send(request, options_, [this, done = std::move(done)](const ClientAnswer<ModuleReply>& answer) {
        done(answerOf(answer, link_.errorText()));
    });
}

void CommandRun::complain(const QString& message) const {
    std::fprintf(stderr, "kr7300d %s: %s\n", qPrintable(commandName(invocation_.command)),
                 qPrintable(message));
    std::fflush(stderr);
}

void CommandRun::finish(ExitStatus status) {
    if (finished_)
        return;
    finished_ = true;
    emit finished(exitCode(status));
}

QString CommandRun::failure(const QString& what, const Answer& answer) const {
    switch (answer.severity) {
    case ExitStatus::NoAnswer:
        return what + QStringLiteral(": no answer (") + answer.status + u')';
    case ExitStatus::PortUnavailable:
        return what + QStringLiteral(": %1 went away: %2").arg(line_.name, answer.detail);
    default:
        return what + QStringLiteral(": bad answer (") + answer.status + u')';
    }
}

std::unique_ptr<CommandRun> makeCommandRun(const Invocation& invocation, const LineChoice& line,
                                           ModuleClient& client, SerialLink& link,
                                           Interruption& interruption) {
    switch (invocation.command) {
    case Command::Scan:
        return std::make_unique<ScanRun>(invocation, line, client, link, interruption);
    case Command::Read:
        return std::make_unique<ReadRun>(invocation, line, client, link, interruption);
    case Command::Address:
    case Command::Identify:
    case Command::Count:
        return std::make_unique<SingleRun>(invocation, line, client, link, interruption);
    case Command::SerialsRead:
        return std::make_unique<SerialsReadRun>(invocation, line, client, link, interruption);
    case Command::SerialsWrite:
        break; // needs its list: see makeSerialsWriteRun
    }
    return nullptr;
}

std::unique_ptr<CommandRun> makeSerialsWriteRun(const Invocation& invocation, const LineChoice& line,
                                                ModuleClient& client, SerialLink& link,
                                                Interruption& interruption, ListToWrite list) {
    return std::make_unique<SerialsWriteRun>(invocation, line, client, link, interruption, std::move(list));
}
