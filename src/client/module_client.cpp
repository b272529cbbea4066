// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/module_client.h"

#include "link/transport.h"
#include "module/protocol.h"
#include "module/temperature.h"

#include <QDateTime>
#include <QMetaMethod>
#include <cmath>

Q_LOGGING_CATEGORY(lcClient, "kr7300.client")

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Modbus fixes the silence between frames at 1.75 ms above 19200 baud instead of 3.5 characters.
constexpr microseconds kShortestFrameGap{1750};
// Bytes gathered at most before a stream of raw RTU is looked at.
constexpr qint64 kStreamGathering = 8;

QString hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

// Faults the line may have caused: worth asking again, and the line may still carry the rest.
bool spoiltOnLine(const ReplyVerdict& verdict) {
    if (!verdict.fault)
        return false;
    switch (*verdict.fault) {
    case ReplyFault::CutShort:
    case ReplyFault::TooLong:
    case ReplyFault::CrcWrong:
    case ReplyFault::OtherAddress:
    case ReplyFault::OtherFunction:
        return true;
    case ReplyFault::Exception:
    case ReplyFault::Malformed:
    case ReplyFault::EchoDiffers:
        return false;
    }
    return false;
}

bool isGatewayAnswer(const ReplyVerdict& verdict) {
    return verdict.fault == ReplyFault::Exception &&
           (verdict.exceptionCode == kExceptionGatewayPathUnavailable ||
            verdict.exceptionCode == kExceptionGatewayTargetNoResponse);
}

template <typename T, typename Pick>
ModuleClient::Done<ModuleReply> typed(ModuleClient::Done<T> done, Pick pick) {
    return [done = std::move(done), pick](const ClientAnswer<ModuleReply>& answer) {
        ClientAnswer<T> typedAnswer;
        typedAnswer.error = answer.error;
        typedAnswer.verdict = answer.verdict;
        typedAnswer.reply = answer.reply;
        typedAnswer.attempts = answer.attempts;
        if (answer.value)
            typedAnswer.value = pick(*answer.value);
        done(typedAnswer);
    };
}

SerialNumberBytes serialOf(const ModuleReply& reply) {
    return std::get<SerialNumberReply>(reply).serial;
}

} // namespace

const char* clientErrorName(ClientError error) {
    switch (error) {
    case ClientError::None:
        return "None";
    case ClientError::NotOpen:
        return "NotOpen";
    case ClientError::WriteFailed:
        return "WriteFailed";
    case ClientError::Timeout:
        return "Timeout";
    case ClientError::BadReply:
        return "BadReply";
    case ClientError::LinkLost:
        return "LinkLost";
    case ClientError::LineBusy:
        return "LineBusy";
    case ClientError::PortError:
        return "PortError";
    case ClientError::Cancelled:
        return "Cancelled";
    }
    return "?";
}

ReplyOutcome clientOutcome(ClientError error, const ReplyVerdict& verdict) {
    switch (error) {
    case ClientError::None:
        return {};
    case ClientError::Timeout:
        return {ReplyStatus::NoReply};
    case ClientError::BadReply: {
        const ReplyOutcome outcome = replyOutcomeOf(verdict);
        // A bad reply without its fault: none is known.
        return outcome.status == ReplyStatus::Ok ? ReplyOutcome{ReplyStatus::Malformed} : outcome;
    }
    case ClientError::LineBusy:
        return {ReplyStatus::LineBusy};
    case ClientError::PortError:
        return {ReplyStatus::PortError};
    case ClientError::NotOpen:
        return {ReplyStatus::NotOpen};
    case ClientError::WriteFailed:
        return {ReplyStatus::WriteFailed};
    case ClientError::LinkLost:
        return {ReplyStatus::PortLost};
    case ClientError::Cancelled:
        return {ReplyStatus::Cancelled};
    }
    return {ReplyStatus::Malformed};
}

ModuleClient::ModuleClient(Transport& transport, qint32 baudRate, QObject* parent)
    : QObject(parent), transport_(transport) {
    setBaudRate(baudRate);
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &ModuleClient::onWake);
    connect(&transport_, &Transport::received, this, &ModuleClient::onReceived);
    connect(&transport_, &Transport::lost, this, [this] { onLost(ClientError::LinkLost); });
    connect(&transport_, &Transport::failing, this, [this] { onLost(ClientError::PortError); });
}

ModuleClient::~ModuleClient() {
    disconnect(&transport_, nullptr, this, nullptr);
}

microseconds ModuleClient::characterTime() const {
    return characterTimeAt(baudRate_);
}

milliseconds ModuleClient::defaultTimeout(const ModuleRequest& request) const {
    return replyTimeout(buildRequest(request).size(), expectedReply(request).length, baudRate_) +
           transport_.networkMargin();
}

microseconds ModuleClient::replyGap() const {
    return microseconds(qint64(std::ceil(3.5 * double(characterTime().count())))) + kAdapterLatency +
           transport_.networkMargin();
}

microseconds ModuleClient::leastLineTime(qsizetype bytes) const {
    // At ten bits a character, the least a line takes for them.
    return microseconds(qint64(double(bytes) * 10e6 / double(baudRate_)));
}

microseconds ModuleClient::frameGap() const {
    return std::max(microseconds(qint64(std::ceil(3.5 * double(characterTime().count())))),
                    kShortestFrameGap);
}

milliseconds ModuleClient::quietCeiling(const ModuleRequest& request, const CallOptions& options) const {
    return std::chrono::ceil<milliseconds>(replyGap()) + options.timeout.value_or(defaultTimeout(request));
}

milliseconds ModuleClient::timeoutOf(const Call& call) const {
    return call.options.timeout.value_or(defaultTimeout(call.request));
}

void ModuleClient::send(const ModuleRequest& request, const CallOptions& options, Done<ModuleReply> done) {
    queue_.push_back(
        Call{request, buildRequest(request), expectedReply(request), options, std::move(done), 0});
    if (queue_.size() != 1)
        return;
    // Never answered from within the call that asked: the answer always comes from the event loop.
    if (state_ == State::Idle)
        QMetaObject::invokeMethod(this, &ModuleClient::startNext, Qt::QueuedConnection);
    else if (state_ == State::Quieting)
        startCeiling(); // the silence after a call that was the last one
}

void ModuleClient::startNext() {
    if (state_ != State::Idle || queue_.empty())
        return;
    // Bytes came lately, while nothing was asked: the line must fall quiet first.
    if (lastArrival_ && Clock::now() - *lastArrival_ < frameGap()) {
        quiet(frameGap());
        return;
    }
    writeCurrent();
}

void ModuleClient::goAhead() {
    state_ = State::Idle;
    quietAt_.reset();
    ceilingAt_.reset();
    if (queue_.empty())
        rearm();
    else
        writeCurrent();
}

void ModuleClient::writeCurrent(bool lineQuiet) {
    Call& call = queue_.front();
    sentOnBusyLine_ = !lineQuiet;
    if (!transport_.isOpen()) {
        traceRequest(call, ReplyStatus::NotOpen);
        fail(ClientError::NotOpen);
        return;
    }
    // Whatever waits now came before the request and belongs to no reply of it.
    transport_.discard();
    received_.clear();
    // The reply's first byte is seen as it comes: it starts the silence framing, and over a
    // stream it tells a late reply to an earlier request from this one's.
    setGathering(1);
    gatheringOver_ = false;
    ++call.attempts;
    qCDebug(lcClient, "tx %s (try %d)", qPrintable(hex(call.frame)), call.attempts);
    if (!transport_.write(call.frame)) {
        traceRequest(call, ReplyStatus::WriteFailed);
        fail(ClientError::WriteFailed);
        return;
    }
    state_ = State::Waiting;
    tryTime_.start();
    timeoutAt_ = Clock::now() + timeoutOf(call);
    gapAt_.reset();
    rearm();
    traceRequest(call);
}

void ModuleClient::traceRequest(const Call& call, std::optional<ReplyStatus> unwritten) {
    if (!isSignalConnected(QMetaMethod::fromSignal(&ModuleClient::traffic)))
        return;
    TrafficRow row;
    row.atMs = QDateTime::currentMSecsSinceEpoch();
    row.address = requestAddress(call.request);
    row.bytes = call.frame;
    if (unwritten)
        row.outcome = ReplyOutcome{*unwritten};
    emit traffic(row);
}

void ModuleClient::traceReply(const Call& call, const ReplyOutcome& outcome, const QByteArray& reply) {
    const qint64 elapsedMs = tryTime_.elapsed();
    tryTime_.invalidate();
    if (!isSignalConnected(QMetaMethod::fromSignal(&ModuleClient::traffic)))
        return;
    TrafficRow row;
    row.atMs = QDateTime::currentMSecsSinceEpoch();
    row.direction = TrafficDirection::Reply;
    row.address = requestAddress(call.request);
    row.bytes = reply;
    row.outcome = outcome;
    row.replyMs = elapsedMs;
    emit traffic(row);
}

void ModuleClient::onLost(ClientError error) {
    if (state_ == State::Waiting)
        fail(error);
}

void ModuleClient::onReceived() {
    const QByteArray bytes = transport_.readAll();
    if (bytes.isEmpty())
        return;
    lastArrival_ = Clock::now();
    switch (state_) {
    case State::Waiting:
        // In a stream, bytes that come before the request can have been on the device server's
        // line are no reply to it: the rest of an earlier one.
        if (transport_.framing() == Framing::Stream && received_.isEmpty() &&
            tryTime_.nsecsElapsed() / 1000 < leastLineTime(queue_.front().frame.size()).count()) {
            staleBytes_ += bytes.size();
            qCDebug(lcClient, "too early for the reply, discarded %s", qPrintable(hex(bytes)));
            break;
        }
        take(bytes);
        break;
    case State::Quieting:
        // The line is not quiet yet: the rest of a spoilt or late reply, or noise. The ceiling
        // runs on. After a quiet nobody waited for, a stray byte asks what it would of an idle
        // line: the silence between frames.
        qCDebug(lcClient, "discarded %s", qPrintable(hex(bytes)));
        if (queue_.empty() && quietAt_ && *quietAt_ <= *lastArrival_)
            quietSpan_ = std::chrono::ceil<milliseconds>(frameGap());
        quietAt_ = *lastArrival_ + quietSpan_;
        rearm();
        break;
    case State::Idle:
        qCDebug(lcClient, "discarded %s", qPrintable(hex(bytes)));
        break;
    }
}

void ModuleClient::onWake() {
    wakeAt_.reset();
    const Clock::time_point now = Clock::now();
    const auto due = [now](const Deadline& at) { return at && *at <= now; };
    // Each handler arms the timer for what it leaves waiting, before any callback runs.
    if (state_ == State::Waiting && due(timeoutAt_))
        return onTimeout();
    if (state_ == State::Waiting && due(gapAt_))
        return onGap();
    if (state_ == State::Quieting && due(quietAt_))
        return goAhead();
    if (state_ == State::Quieting && due(ceilingAt_) && !queue_.empty()) {
        // Noise, a babbling device or another master: waiting longer would wait for ever.
        qCDebug(lcClient, "the line has not fallen quiet: asking all the same");
        state_ = State::Idle;
        quietAt_.reset();
        ceilingAt_.reset();
        return writeCurrent(false);
    }
    rearm(); // armed for a deadline that has moved since
}

void ModuleClient::rearm() {
    // A quiet line matters only to a request waiting for it: with none, the quiet is left to
    // end unwatched, and the next call finds it over (its wake is due at once).
    const Deadline quiet = queue_.empty() ? Deadline() : quietAt_;
    Deadline next;
    for (const Deadline& at : {timeoutAt_, gapAt_, quiet, ceilingAt_})
        if (at && (!next || *at < *next))
            next = at;
    if (!next) {
        if (wake_.isActive())
            wake_.stop();
        wakeAt_.reset();
        return;
    }
    // Firing early costs one look; re-arming at every byte cost more.
    if (wake_.isActive() && wakeAt_ && *wakeAt_ <= *next)
        return;
    const Clock::time_point now = Clock::now();
    const milliseconds wait = std::chrono::ceil<milliseconds>(std::max<Clock::duration>(*next - now, {}));
    wake_.start(wait);
    wakeAt_ = now + wait;
}

void ModuleClient::onTimeout() {
    timeoutAt_.reset();
    // What the transport held back came too, before now.
    if (gathering_ > 1 && !transport_.peek().isEmpty()) {
        received_ += transport_.readAll();
        lastArrival_ = Clock::now();
    }
    setGathering(1);
    if (received_.isEmpty())
        return fail(ClientError::Timeout);
    // What came of it is cut short, unless held bytes made it whole.
    const int length = replyFrameLength(queue_.front().expected, received_);
    endReply(QByteArrayView(received_).first(std::min<qsizetype>(received_.size(), length)));
}

void ModuleClient::onGap() {
    gapAt_.reset();
    // Bytes held back came after the last look: the reply goes on. They came slower than the
    // line carries them, so from here on it is read as it comes, and its silences judged as such.
    if (takeHeld())
        return;
    endReply(received_);
}

bool ModuleClient::takeHeld() {
    const bool held = gathering_ > 1 && !transport_.peek().isEmpty();
    const QByteArray bytes = held ? transport_.readAll() : QByteArray();
    gatheringOver_ = true;
    setGathering(1);
    if (bytes.isEmpty())
        return false;
    lastArrival_ = Clock::now();
    take(bytes);
    return true;
}

void ModuleClient::take(const QByteArray& bytes) {
    received_ += bytes;
    const int length = replyFrameLength(queue_.front().expected, received_);
    if (received_.size() < length) {
        // Only a serial line's silence ends a reply; a stream's pauses are the network's.
        if (transport_.framing() == Framing::Silence)
            gapAt_ = lastArrival_.value_or(Clock::now()) + std::chrono::floor<milliseconds>(replyGap()) +
                     milliseconds(1);
        gather(length);
        rearm();
        return;
    }
    // Exactly the reply's bytes; anything after them is no part of it.
    if (received_.size() > length)
        qCDebug(lcClient, "after the reply: %s", qPrintable(hex(QByteArrayView(received_).sliced(length))));
    endReply(QByteArrayView(received_).first(length));
}

void ModuleClient::gather(int length) {
    if (gatheringOver_)
        return;
    const qsizetype have = received_.size();
    // Until its function byte shows, the reply may be an exception's five bytes.
    const qsizetype next = have <= kFunctionOffset ? std::min(length, kExceptionReplyLength) : length;
    qint64 bytes = next - have;
    // On a line, no more than it carries within an adapter's latency: the driver tells of them
    // well inside the silence that would end the reply, so a silence among them is still seen.
    // In a stream, fewer than a sender's first congestion window of segments: each look
    // acknowledges what came, and a server that sends a byte a segment, unacknowledged, would
    // hold the rest back for our delayed acknowledgement (tens of milliseconds).
    if (transport_.framing() != Framing::Silence) {
        setGathering(int(std::clamp<qint64>(bytes, 1, kStreamGathering)));
        return;
    }
    bytes = std::clamp<qint64>(bytes, 1, qint64(kAdapterLatency / characterTime()));
    // They cannot all be here before the request and the reply up to them have crossed the
    // line at ten bits a character, whatever the adapter holds back.
    const microseconds sent(tryTime_.nsecsElapsed() / 1000);
    setGathering(int(bytes), leastLineTime(queue_.front().frame.size() + have + bytes) - sent);
}

void ModuleClient::setGathering(int bytes, microseconds notWithin) {
    if (bytes == gathering_ && notWithin <= microseconds(0))
        return;
    gathering_ = bytes;
    transport_.expect(bytes, notWithin);
}

void ModuleClient::endReply(QByteArrayView reply) {
    const Call& call = queue_.front();
    const ReplyResult<ModuleReply> read = readReply(call.request, reply);
    ClientAnswer<ModuleReply> answer;
    answer.value = read.value;
    answer.verdict = read.verdict;
    answer.reply = reply.toByteArray();
    answer.error = read.ok() ? ClientError::None : ClientError::BadReply;
    const bool extra = received_.size() > reply.size();
    qCDebug(lcClient, "rx %s%s", qPrintable(hex(reply)),
            read.ok() ? "" : qPrintable(QStringLiteral(" (%1)").arg(replyFaultName(*read.verdict.fault))));
    this->answer(answer, spoiltOnLine(read.verdict) || extra);
}

void ModuleClient::fail(ClientError error, ReplyVerdict verdict, QByteArray reply) {
    ClientAnswer<ModuleReply> answer;
    answer.error = error;
    answer.verdict = verdict;
    answer.reply = std::move(reply);
    qCDebug(lcClient, "%s", clientErrorName(error));
    this->answer(answer, error == ClientError::Timeout);
}

void ModuleClient::answer(ClientAnswer<ModuleReply> answer, bool lineSpoilt) {
    timeoutAt_.reset();
    gapAt_.reset();
    received_.clear();
    // Between replies every byte is seen: noise keeps the line busy.
    setGathering(1);
    Call& call = queue_.front();
    answer.attempts = call.attempts;
    // A missing or spoilt reply tells of the line. Bytes after a whole reply keep the line busy
    // a while longer, but spoil no reply: an exception that came with them is still the
    // module's answer.
    const bool lineFault = answer.error == ClientError::Timeout ||
                           (answer.error == ClientError::BadReply && spoiltOnLine(answer.verdict));
    if (sentOnBusyLine_ && lineFault)
        answer.error = ClientError::LineBusy;
    sentOnBusyLine_ = false;
    if (tryTime_.isValid())
        traceReply(call, clientOutcome(answer.error, answer.verdict), answer.reply);
    // A reply may still be on its way or half through: the line must fall quiet first.
    microseconds pause = lineSpoilt ? replyGap() : frameGap();
    if (answer.error == ClientError::Timeout && call.options.quietAfterSilence)
        pause = *call.options.quietAfterSilence;
    const bool retry = lineFault && call.attempts <= call.options.retries;
    if (retry) {
        qCDebug(lcClient, "asking again");
        quiet(pause);
        return;
    }
    const Done<ModuleReply> done = std::move(call.done);
    queue_.pop_front();
    quiet(pause);
    // Last: the callback may queue the next call, or cancel the rest.
    done(answer);
}

void ModuleClient::quiet(microseconds span) {
    state_ = State::Quieting;
    quietSpan_ = std::chrono::ceil<milliseconds>(span);
    quietAt_ = Clock::now() + quietSpan_;
    if (queue_.empty())
        ceilingAt_.reset();
    else
        startCeiling();
    rearm();
}

void ModuleClient::startCeiling() {
    const Call& call = queue_.front();
    ceilingAt_ = Clock::now() + quietCeiling(call.request, call.options);
    rearm();
}

void ModuleClient::cancelAll() {
    if (state_ == State::Waiting && tryTime_.isValid() && !queue_.empty())
        traceReply(queue_.front(), {ReplyStatus::Cancelled}, received_);
    std::deque<Call> calls;
    calls.swap(queue_);
    timeoutAt_.reset();
    gapAt_.reset();
    ceilingAt_.reset();
    received_.clear();
    sentOnBusyLine_ = false;
    setGathering(1);
    // The line may still carry a reply to the request in flight.
    if (state_ == State::Waiting)
        quiet(replyGap());
    else
        rearm();
    for (Call& call : calls) {
        ClientAnswer<ModuleReply> answer;
        answer.error = ClientError::Cancelled;
        answer.attempts = call.attempts;
        call.done(answer);
    }
}

void ModuleClient::readRegisters(quint8 address, quint8 function, quint16 start, quint16 count,
                                 const CallOptions& options, Done<QList<quint16>> done) {
    send(RegisterReadRequest{address, function, start, count}, options,
         typed<QList<quint16>>(std::move(done),
                               [](const ModuleReply& r) { return std::get<RegisterReply>(r).words; }));
}

void ModuleClient::readTemperatures(quint8 address, quint8 function, quint16 start, quint16 count,
                                    const CallOptions& options, Done<QList<std::optional<int>>> done) {
    send(RegisterReadRequest{address, function, start, count}, options,
         typed<QList<std::optional<int>>>(std::move(done), [](const ModuleReply& r) {
             QList<std::optional<int>> temperatures;
             for (const quint16 word : std::get<RegisterReply>(r).words)
                 temperatures.append(temperatureFromWord(word));
             return temperatures;
         }));
}

void ModuleClient::identify(quint8 address, quint8 position, const CallOptions& options,
                            Done<SerialNumberBytes> done) {
    send(IdentifyRequest{address, position}, options, typed<SerialNumberBytes>(std::move(done), serialOf));
}

void ModuleClient::readSerialNumber(quint8 address, quint8 position, const CallOptions& options,
                                    Done<SerialNumberBytes> done) {
    send(SerialNumberReadRequest{address, position}, options,
         typed<SerialNumberBytes>(std::move(done), serialOf));
}

void ModuleClient::writeSerialNumber(quint8 address, quint8 position, const SerialNumberBytes& serial,
                                     const CallOptions& options, Done<SerialNumberBytes> done) {
    send(SerialNumberWriteRequest{address, position, serial}, options,
         typed<SerialNumberBytes>(std::move(done), serialOf));
}

void ModuleClient::readAddress(const CallOptions& options, Done<quint8> done) {
    send(AddressReadRequest{}, options, typed<quint8>(std::move(done), [](const ModuleReply& r) {
             return std::get<AddressReply>(r).address;
         }));
}

void ModuleClient::changeAddress(quint8 currentAddress, quint8 newAddress, const CallOptions& options,
                                 Done<quint8> done) {
    send(AddressChangeRequest{currentAddress, newAddress}, options,
         typed<quint8>(std::move(done),
                       [](const ModuleReply& r) { return std::get<AddressChangeReply>(r).address; }));
}

void ModuleClient::countSensors(const CallOptions& options, Done<int> done) {
    send(SensorSearchRequest{}, options, typed<int>(std::move(done), [](const ModuleReply& r) {
             return int(std::get<SensorCountReply>(r).sensors);
         }));
}

void ModuleClient::probe(quint8 address, const CallOptions& options, Done<bool> done) {
    send(RegisterReadRequest{address, kFunctionReadHoldingRegisters, 0, 1}, options,
         [done = std::move(done)](const ClientAnswer<ModuleReply>& answer) {
             ClientAnswer<bool> probed;
             probed.verdict = answer.verdict;
             probed.reply = answer.reply;
             probed.attempts = answer.attempts;
             probed.error = answer.error;
             if (answer.error == ClientError::None) {
                 probed.value = true;
             } else if (answer.error == ClientError::Timeout) {
                 probed.value = false;
                 probed.error = ClientError::None;
             } else if (answer.error == ClientError::BadReply && isGatewayAnswer(answer.verdict)) {
                 // A gateway speaking for the address: nobody heard there, and why.
                 probed.value = false;
                 probed.error = ClientError::None;
             } else if (answer.error == ClientError::BadReply && !spoiltOnLine(answer.verdict)) {
                 // A whole frame from that address, whatever it says: a module is there.
                 probed.value = true;
                 probed.error = ClientError::None;
             } else if (answer.error == ClientError::BadReply &&
                        answer.verdict.fault == ReplyFault::OtherFunction) {
                 probed.value = true;
                 probed.error = ClientError::None;
             }
             done(probed);
         });
}
