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
    for (QTimer* timer : {&timeout_, &gap_, &quiet_, &quietCeiling_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&timeout_, &QTimer::timeout, this, [this] {
        if (state_ != State::Waiting)
            return;
        // What the driver gathered came in time; a reply still not whole is cut short.
        lookAtLine();
        if (state_ != State::Waiting)
            return;
        if (received_.isEmpty())
            fail(ClientError::Timeout);
        else
            endReply(received_); // what came of it is cut short
    });
    connect(&gap_, &QTimer::timeout, this, &ModuleClient::onGapTick);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        if (state_ == State::Quieting)
            goAhead();
    });
    connect(&quietCeiling_, &QTimer::timeout, this, [this] {
        if (state_ != State::Quieting || queue_.empty())
            return;
        // Noise, a babbling device or another master: waiting longer would wait for ever.
        qCDebug(lcClient, "the line has not fallen quiet: asking all the same");
        quiet_.stop();
        state_ = State::Idle;
        writeCurrent(false);
    });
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

microseconds ModuleClient::requestLineTime(qsizetype bytes) const {
    // At ten bits a character, the least a device server's line takes for it.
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
        waitForQuiet(); // the silence after a call that was the last one
}

void ModuleClient::startNext() {
    if (state_ != State::Idle || queue_.empty())
        return;
    // Bytes came lately, while nothing was asked: the line must fall quiet first.
    if (lastArrival_.isValid() && lastArrival_.nsecsElapsed() / 1000 < frameGap().count()) {
        quiet(frameGap());
        return;
    }
    writeCurrent();
}

void ModuleClient::goAhead() {
    state_ = State::Idle;
    quietCeiling_.stop();
    if (!queue_.empty())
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
    ++call.attempts;
    qCDebug(lcClient, "tx %s (try %d)", qPrintable(hex(call.frame)), call.attempts);
    // Timed from before the write: a process held up right after it would otherwise take the
    // reply's first bytes for stale ones.
    sentAt_.start();
    if (!transport_.write(call.frame)) {
        traceRequest(call, ReplyStatus::WriteFailed);
        fail(ClientError::WriteFailed);
        return;
    }
    state_ = State::Waiting;
    // On a line nothing is judged before an exception's five bytes, or a silence the timeout
    // outlasts: the driver may gather them. A stream's first bytes tell by their time whether
    // they are stale.
    if (transport_.framing() == Framing::Silence)
        transport_.expect(bytesToLook());
    timeout_.start(timeoutOf(call));
    tryTime_.start();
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
    lastArrival_.start();
    switch (state_) {
    case State::Waiting:
        // In a stream, bytes that come before the request can have been on the device server's
        // line are no reply to it: the rest of an earlier one.
        if (transport_.framing() == Framing::Stream && received_.isEmpty() &&
            sentAt_.nsecsElapsed() / 1000 < requestLineTime(queue_.front().frame.size()).count()) {
            staleBytes_ += bytes.size();
            qCDebug(lcClient, "too early for the reply, discarded %s", qPrintable(hex(bytes)));
            break;
        }
        take(bytes);
        break;
    case State::Quieting:
        // The line is not quiet yet: the rest of a spoilt or late reply, or noise. The ceiling
        // runs on.
        qCDebug(lcClient, "discarded %s", qPrintable(hex(bytes)));
        quietSince_.start();
        if (!queue_.empty())
            quiet_.start(quietSpan_);
        break;
    case State::Idle:
        qCDebug(lcClient, "discarded %s", qPrintable(hex(bytes)));
        break;
    }
}

void ModuleClient::take(const QByteArray& bytes) {
    received_ += bytes;
    const int length = replyFrameLength(queue_.front().expected, received_);
    if (received_.size() < length) {
        // Only a serial line's silence ends a reply; a stream's pauses are the network's.
        if (transport_.framing() == Framing::Silence && !silenceWatched_) {
            silenceWatched_ = true;
            countsAtTicks_ = {0, 0};
            nextGapTick();
        }
        transport_.expect(bytesToLook());
        return;
    }
    // Exactly the reply's bytes; anything after them is no part of it.
    if (received_.size() > length)
        qCDebug(lcClient, "after the reply: %s", qPrintable(hex(QByteArrayView(received_).sliced(length))));
    endReply(QByteArrayView(received_).first(length));
}

milliseconds ModuleClient::gapTickPeriod() const {
    // Two periods span the silence that ends a reply.
    return std::max(milliseconds(1), std::chrono::ceil<milliseconds>(replyGap() / 2));
}

void ModuleClient::nextGapTick() {
    // On a grid from the request, so that when a silence is heard does not depend on when the
    // driver handed the bytes over.
    const qint64 period = gapTickPeriod().count();
    const qint64 since = sentAt_.elapsed();
    gap_.start(milliseconds((since / period + 1) * period - since));
}

void ModuleClient::onGapTick() {
    if (state_ != State::Waiting)
        return;
    lookAtLine();
    if (state_ != State::Waiting)
        return;
    // No byte since two ticks ago: the line has been quiet the whole silence that ends a reply.
    const qsizetype count = received_.size();
    if (count > 0 && count == countsAtTicks_[0]) {
        endReply(received_);
        return;
    }
    countsAtTicks_ = {countsAtTicks_[1], count};
    nextGapTick();
}

int ModuleClient::bytesToLook() const {
    // Until its function byte shows, a reply may be an exception, whole at five bytes.
    const int length = queue_.front().expected.length;
    const int whole = received_.size() < kFunctionOffset + 1
                          ? std::min(length, kExceptionReplyLength)
                          : replyFrameLength(queue_.front().expected, received_);
    return std::max(whole - int(received_.size()), 1);
}

bool ModuleClient::lookAtLine() {
    // The driver may hold bytes short of what was expected: before anything is judged by the
    // clock, they are taken as having come now.
    const QByteArray bytes = transport_.readAll();
    if (bytes.isEmpty())
        return false;
    lastArrival_.start();
    take(bytes);
    return true;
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
    timeout_.stop();
    gap_.stop();
    silenceWatched_ = false;
    received_.clear();
    // Between replies every byte counts: it keeps the line busy.
    transport_.expect(1);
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
    quietSince_.start();
    // With nobody to ask next, no timer: the next call counts what is left of the silence.
    if (queue_.empty()) {
        quiet_.stop();
        quietCeiling_.stop();
    } else {
        waitForQuiet();
    }
}

void ModuleClient::waitForQuiet() {
    quiet_.start(std::max(milliseconds(0), quietSpan_ - milliseconds(quietSince_.elapsed())));
    startCeiling();
}

void ModuleClient::startCeiling() {
    const Call& call = queue_.front();
    quietCeiling_.start(quietCeiling(call.request, call.options));
}

void ModuleClient::cancelAll() {
    if (state_ == State::Waiting && tryTime_.isValid() && !queue_.empty())
        traceReply(queue_.front(), {ReplyStatus::Cancelled}, received_);
    std::deque<Call> calls;
    calls.swap(queue_);
    timeout_.stop();
    gap_.stop();
    silenceWatched_ = false;
    quietCeiling_.stop();
    received_.clear();
    sentOnBusyLine_ = false;
    transport_.expect(1);
    // The line may still carry a reply to the request in flight.
    if (state_ == State::Waiting)
        quiet(replyGap());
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
