// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/bus_scan.h"

#include "link/transport.h"
#include "module/requests.h"

std::chrono::milliseconds BusScan::probeTimeout(const ModuleClient& client) {
    // The probe's and its reply's time on the line, plus one adapter latency for the reply's way
    // back: most addresses have nobody, and the client's margin for a slow module on each of
    // them would make a scan of the whole range at 9600 baud last half a minute.
    return client.defaultTimeout(RegisterReadRequest{1, kFunctionReadHoldingRegisters, 0, 1}) -
           kTimeoutMargin + std::chrono::duration_cast<std::chrono::milliseconds>(kAdapterLatency);
}

BusScan::BusScan(ModuleClient& client, Transport& transport, QObject* parent)
    : QObject(parent), client_(client), transport_(transport) {}

void BusScan::start(const QList<int>& rates, int from, int to, std::optional<int> timeoutMs, int retries) {
    if (running_)
        return;
    rates_ = rates;
    from_ = from;
    to_ = to;
    options_ = CallOptions{};
    if (timeoutMs)
        options_.timeout = std::chrono::milliseconds(*timeoutMs);
    options_.retries = retries;
    rateIndex_ = 0;
    done_ = 0;
    running_ = true;
    stopping_ = false;
    nextRate();
}

void BusScan::stop() {
    if (!running_ || stopping_)
        return;
    stopping_ = true;
    // The call in flight ends now, answered as cancelled, and the scan with it.
    client_.cancelAll();
}

void BusScan::nextRate() {
    if (stopping_ || rateIndex_ >= rates_.size())
        return end();
    rate_ = rates_.at(rateIndex_++);
    transport_.setBaudRate(rate_);
    if (transport_.baudRate() != rate_)
        return end(QStringLiteral("the port refuses %1 baud").arg(rate_));
    client_.setBaudRate(rate_);
    answered_.clear();
    address_ = from_;
    rateOptions_ = options_;
    if (!rateOptions_.timeout)
        rateOptions_.timeout = probeTimeout(client_);
    // A timeout of at least the probe's own line time has left the line quiet long enough:
    // the next probe follows at once.
    if (*rateOptions_.timeout >=
        probeTimeout(client_) - std::chrono::duration_cast<std::chrono::milliseconds>(kAdapterLatency))
        rateOptions_.quietAfterSilence = std::chrono::microseconds(0);
    emit rateStarted(rate_, int(rateOptions_.timeout->count()));
    probeNext();
}

void BusScan::probeNext() {
    if (stopping_)
        return end();
    if (address_ > to_)
        return countAtRate();
    const int address = address_;
    client_.probe(quint8(address), rateOptions_, [this, address](const ClientAnswer<bool>& answer) {
        if (answer.error == ClientError::Cancelled)
            return end(stopping_ ? QString() : QString::fromLatin1(clientErrorName(answer.error)));
        ++done_;
        emit progressed(done_, int(rates_.size()) * (to_ - from_ + 1), rate_, address);
        if (answer.error == ClientError::LinkLost || answer.error == ClientError::NotOpen ||
            answer.error == ClientError::WriteFailed || answer.error == ClientError::PortError)
            return end(transport_.why().isEmpty() ? QString::fromLatin1(clientErrorName(answer.error))
                                                  : transport_.why());
        if (const ReplyOutcome outcome = replyOutcomeOf(answer.verdict);
            outcome.status == ReplyStatus::GatewayNoPath || outcome.status == ReplyStatus::GatewayNoReply)
            emit gatewayAnswered(address, rate_, outcome.status);
        // A spoilt reply from the address asked is something there too, only not heard well; one
        // from another address is a late reply to an earlier probe. On a line that never fell
        // quiet (LineBusy) a frame that starts with the address may as well be noise: not a find.
        const bool spoiltFromHere = answer.error == ClientError::BadReply && !answer.reply.isEmpty() &&
                                    quint8(answer.reply.at(0)) == address;
        if (answer.value.value_or(false) || spoiltFromHere) {
            answered_ << address;
            emit heard(address, rate_);
        }
        ++address_;
        probeNext();
    });
}

void BusScan::countAtRate() {
    if (answered_.size() != 1) {
        for (int address : std::as_const(answered_))
            emit found({address, rate_, std::nullopt});
        return nextRate();
    }
    client_.countSensors(options_, [this](const ClientAnswer<int>& answer) {
        ScanFind find{answered_.first(), rate_, std::nullopt};
        // Only from the module found: anything else on the line answered a broadcast too. A
        // gateway that echoes the unit id gives the reply FA, which no module answers from: it
        // passed the one good reply it heard, a collision being none.
        const auto from = [&answer] { return quint8(answer.reply.at(0)); };
        if (answer.ok() && answer.value && !answer.reply.isEmpty() &&
            (from() == find.address || from() == kBroadcastAddress))
            find.sensors = *answer.value;
        emit found(find);
        nextRate();
    });
}

void BusScan::end(const QString& failure) {
    if (!running_)
        return;
    running_ = false;
    emit finished(stopping_, failure);
}
