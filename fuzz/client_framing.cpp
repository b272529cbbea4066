// SPDX-License-Identifier: GPL-3.0-or-later
// The module client's framing on a scripted line: the input is a script of calls, bytes arriving
// in pieces (anything, a CRC-closed frame, or a good or refusing reply to a call), time passing
// (on a clock of the fuzzer's: timeouts, silences and quiet spells fire when it says), and the
// port lost, failing, closed or opened, or every call cancelled. Each call ends with exactly one
// answer, in the order asked, never from within the call that asked; an answer's reply is a run
// of the bytes that came, and reads back as the answer says (a good one passes the reply check);
// the frames written are each call's request, once a try. The first call's answer is the same
// when the pieces that came back to back come as one, unless the port closed under it.

#include "client/module_client.h"
#include "fake_serial_link.h"
#include "fuzz_script.h"
#include "link/serial_transport.h"
#include "module/crc16.h"
#include "module/protocol.h"
#include "virtual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The client's calls: the generic one and each typed one.
enum class Api {
    Send,
    ReadRegisters,
    ReadTemperatures,
    Identify,
    ReadSerialNumber,
    WriteSerialNumber,
    ReadAddress,
    ChangeAddress,
    CountSensors,
    Probe,
    Count
};

struct CallSpec {
    Api api = Api::Send;
    ModuleRequest request;
    CallOptions options;
};

struct Step {
    enum Kind { Call, Deliver, Advance, AdvanceToTimer, Lose, Close, Open, Cancel, OtherEvent, PortFailing };
    Kind kind = Deliver;
    CallSpec call;    // Call
    QByteArray bytes; // Deliver
    qint64 ms = 0;    // Advance; AdvanceToTimer: added to the time to the next timer
};

// What a call came back with, whatever its type.
struct Answer {
    ClientError error = ClientError::None;
    ReplyVerdict verdict;
    QByteArray reply;
    int attempts = 0;
    bool hasValue = false;
    std::optional<bool> probed; // a probe's value
    bool operator==(const Answer&) const = default;
};

SerialNumberBytes serialFrom(Script& script) {
    SerialNumberBytes serial{};
    for (quint8& byte : serial)
        byte = script.byte();
    return serial;
}

CallSpec callFrom(Script& script) {
    CallSpec call;
    call.api = Api(script.byte() % int(Api::Count));
    const quint8 address = script.byte();
    const quint8 other = script.byte();
    const quint8 function = (other & 1) ? kFunctionReadInputRegisters : kFunctionReadHoldingRegisters;
    switch (call.api) {
    case Api::Send:
    case Api::ReadRegisters:
    case Api::ReadTemperatures:
    case Api::Probe:
        // A count the module never has is still asked as it is.
        call.request = RegisterReadRequest{address, function, quint16(other >> 1), quint16(script.byte())};
        if (call.api == Api::Probe)
            call.request = RegisterReadRequest{address, kFunctionReadHoldingRegisters, 0, 1};
        break;
    case Api::Identify:
        call.request = IdentifyRequest{address, other};
        break;
    case Api::ReadSerialNumber:
        call.request = SerialNumberReadRequest{address, other};
        break;
    case Api::WriteSerialNumber:
        call.request = SerialNumberWriteRequest{address, other, serialFrom(script)};
        break;
    case Api::ReadAddress:
        call.request = AddressReadRequest{};
        break;
    case Api::ChangeAddress:
        call.request = AddressChangeRequest{address, other};
        break;
    case Api::CountSensors:
        call.request = SensorSearchRequest{};
        break;
    case Api::Count:
        break;
    }
    const quint8 options = script.byte();
    call.options.retries = options % 4;
    if (options & 0x04)
        call.options.timeout = std::chrono::milliseconds(1 + script.byte());
    if (options & 0x08)
        call.options.quietAfterSilence = std::chrono::microseconds(script.word());
    return call;
}

// A reply the module could send to `request`, its values from the script: good, or an exception.
QByteArray replyTo(const ModuleRequest& request, Script& script) {
    const quint8 address = requestAddress(request);
    const quint8 choice = script.byte();
    if (choice % 4 == 0) {
        const quint8 from = address == kBroadcastAddress ? script.byte() : address;
        return buildExceptionReply(from, requestFunction(request), script.byte());
    }
    const ModuleReply reply = std::visit(
        [&](const auto& r) -> ModuleReply {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, RegisterReadRequest>) {
                RegisterReply out{r.address, r.function, {}};
                for (int i = 0; i < r.count; ++i)
                    out.words.append(script.word());
                return out;
            } else if constexpr (std::is_same_v<R, IdentifyRequest>) {
                return SerialNumberReply{r.address, kFunctionSerialNumberStore, serialFrom(script)};
            } else if constexpr (std::is_same_v<R, SerialNumberReadRequest>) {
                return SerialNumberReply{r.address, kFunctionSerialNumberRead, serialFrom(script)};
            } else if constexpr (std::is_same_v<R, SerialNumberWriteRequest>) {
                return SerialNumberReply{r.address, kFunctionSerialNumberStore,
                                         (choice & 1) ? r.serial : serialFrom(script)};
            } else if constexpr (std::is_same_v<R, AddressReadRequest>) {
                return AddressReply{script.byte()};
            } else if constexpr (std::is_same_v<R, AddressChangeRequest>) {
                return AddressChangeReply{quint8(r.newAddress)};
            } else {
                return SensorCountReply{script.byte(), script.byte()};
            }
        },
        request);
    return buildReply(reply);
}

std::vector<Step> stepsOf(Script& script) {
    std::vector<Step> steps;
    std::optional<ModuleRequest> lastRequest;
    auto deliver = [&](QByteArray bytes) {
        Step step;
        step.bytes = std::move(bytes);
        steps.push_back(std::move(step));
    };
    auto simple = [&](Step::Kind kind, qint64 ms = 0) {
        Step step;
        step.kind = kind;
        step.ms = ms;
        steps.push_back(step);
    };
    while (!script.done()) {
        switch (script.byte() % 13) {
        case 0:
        case 1: {
            Step step;
            step.kind = Step::Call;
            step.call = callFrom(script);
            lastRequest = step.call.request;
            steps.push_back(step);
            break;
        }
        case 2:
        case 3:
            deliver(script.bytes(script.byte() % 64));
            break;
        case 4:
            deliver(withModbusCrc(script.bytes(script.byte() % 16)));
            break;
        case 5: {
            // A reply to the last call asked, in two pieces.
            const QByteArray reply = lastRequest ? replyTo(*lastRequest, script) : QByteArray();
            const int cut = script.byte() % (reply.size() + 1);
            deliver(reply.first(cut));
            deliver(reply.sliced(cut));
            break;
        }
        case 6:
        case 7:
            simple(Step::Advance, script.byte());
            break;
        case 8:
            // Just before the next timer, at it, or just after.
            simple(Step::AdvanceToTimer, qint64(script.byte() % 3) - 1);
            break;
        case 9:
            simple(Step::OtherEvent);
            break;
        case 10:
            simple(Step::Cancel);
            break;
        case 11: {
            const quint8 what = script.byte() % 3;
            simple(what == 0 ? Step::Lose : what == 1 ? Step::Close : Step::Open);
            break;
        }
        case 12:
            simple(Step::PortFailing);
            break;
        }
    }
    return steps;
}

// The same steps with the pieces that came back to back joined into one.
std::vector<Step> joined(const std::vector<Step>& steps) {
    std::vector<Step> out;
    for (const Step& step : steps) {
        if (step.kind == Step::Deliver && !out.empty() && out.back().kind == Step::Deliver)
            out.back().bytes += step.bytes;
        else
            out.push_back(step);
    }
    return out;
}

template <typename T>
Answer answerOf(const ClientAnswer<T>& answer) {
    Answer out;
    out.error = answer.error;
    out.verdict = answer.verdict;
    out.reply = answer.reply;
    out.attempts = answer.attempts;
    out.hasValue = answer.value.has_value();
    if constexpr (std::is_same_v<T, bool>)
        out.probed = answer.value;
    return out;
}

VirtualClock* lineClock = nullptr;

struct Run {
    std::vector<CallSpec> calls;
    std::vector<std::vector<Answer>> answers; // a call's answers, as they came
    std::vector<int> order;                   // calls in the order answered
    QList<QByteArray> frames;
    QByteArray received; // every byte that came, in order
    // The port closed while the first call waited: what its driver still held went with it.
    bool closedUnderFirstCall = false;
};

Run run(const std::vector<Step>& steps, qint32 rate) {
    Run out;
    lineClock->restart();
    // The client's own measure of time since bytes came follows the same clock as its timers.
    const VirtualClock::Followed followed(*lineClock);
    FakeSerialLink link;
    link.setSettings(settingsText(rate));
    link.setPortOpen(true);
    {
        SerialTransport transport(link);
        ModuleClient client(transport, rate);
        bool asking = false;
        auto call = [&](const CallSpec& spec) {
            const int index = int(out.calls.size());
            out.calls.push_back(spec);
            out.answers.emplace_back();
            auto record = [&out, &asking, index](const auto& answer) {
                require(!asking);
                out.answers[size_t(index)].push_back(answerOf(answer));
                out.order.push_back(index);
            };
            const CallOptions& o = spec.options;
            asking = true;
            std::visit(
                [&](const auto& r) {
                    using R = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<R, RegisterReadRequest>) {
                        if (spec.api == Api::ReadRegisters)
                            client.readRegisters(r.address, r.function, r.start, r.count, o, record);
                        else if (spec.api == Api::ReadTemperatures)
                            client.readTemperatures(r.address, r.function, r.start, r.count, o, record);
                        else if (spec.api == Api::Probe)
                            client.probe(r.address, o, record);
                        else
                            client.send(r, o, record);
                    } else if constexpr (std::is_same_v<R, IdentifyRequest>) {
                        client.identify(r.address, r.position, o, record);
                    } else if constexpr (std::is_same_v<R, SerialNumberReadRequest>) {
                        client.readSerialNumber(r.address, r.position, o, record);
                    } else if constexpr (std::is_same_v<R, SerialNumberWriteRequest>) {
                        client.writeSerialNumber(r.address, r.position, r.serial, o, record);
                    } else if constexpr (std::is_same_v<R, AddressReadRequest>) {
                        client.readAddress(o, record);
                    } else if constexpr (std::is_same_v<R, AddressChangeRequest>) {
                        client.changeAddress(r.address, quint8(r.newAddress), o, record);
                    } else {
                        client.countSensors(o, record);
                    }
                },
                spec.request);
            asking = false;
        };

        bool inRun = false; // the last step delivered bytes
        for (const Step& step : steps) {
            // Bytes back to back come with no turn of the event loop between them.
            if (!(step.kind == Step::Deliver && inRun))
                lineClock->runPosted();
            inRun = step.kind == Step::Deliver;
            switch (step.kind) {
            case Step::Call:
                call(step.call);
                break;
            case Step::Deliver:
                out.received += step.bytes;
                link.deliver(step.bytes);
                break;
            case Step::Advance:
                lineClock->advance(step.ms);
                break;
            case Step::AdvanceToTimer:
                if (const qint64 next = lineClock->untilNextTimer(); next >= 0)
                    lineClock->advance(qMax<qint64>(0, next + step.ms));
                break;
            case Step::Lose:
                link.lose(QStringLiteral("No such device"));
                break;
            case Step::Close:
                if (link.portOpen() && !out.answers.empty() && out.answers.front().empty())
                    out.closedUnderFirstCall = true;
                link.setPortOpen(false);
                break;
            case Step::Open:
                // A port that opens drops what its driver held: those bytes never reached anyone.
                if (!link.portOpen())
                    out.received.chop(link.waiting.size());
                link.setPortOpen(true);
                break;
            case Step::Cancel:
                client.cancelAll();
                break;
            case Step::OtherEvent:
                link.raise(3);
                break;
            case Step::PortFailing:
                link.raise(SerialLink::kEventPortFailing);
                break;
            }
        }
        // Time enough for every call to end: each wait is bounded, so they all do.
        for (int turn = 0; client.pending() > 0; ++turn) {
            require(turn < 10000);
            const qint64 next = lineClock->untilNextTimer();
            lineClock->advance(next >= 0 ? next : 0);
            // Calls waiting with nothing left to end them would wait forever.
            require(next >= 0 || client.pending() == 0 || turn == 0);
        }
        lineClock->advance(1000);
    }
    // Nothing of the client is left behind.
    require(!lineClock->timersRunning());
    out.frames = link.frames;
    return out;
}

void check(const Run& run) {
    int frame = 0;
    for (size_t i = 0; i < run.calls.size(); ++i) {
        const CallSpec& spec = run.calls[i];
        require(run.answers[i].size() == 1);
        const Answer& answer = run.answers[i].front();
        require(answer.attempts >= 0 && answer.attempts <= spec.options.retries + 1);
        // The frames written are the calls' requests, a call's tries together, in call order.
        const QByteArray request = buildRequest(spec.request);
        for (int a = 0; a < answer.attempts; ++a, ++frame)
            require(frame < run.frames.size() && run.frames[frame] == request);
        // Whatever is called the reply came from the line, in one run of bytes.
        require(answer.reply.isEmpty() || run.received.contains(answer.reply));

        const ReplyResult<ModuleReply> read = readReply(spec.request, answer.reply);
        if (spec.api == Api::Probe && answer.error == ClientError::None) {
            // Someone answered; or no byte came at all, or a gateway's exception said nobody did.
            require(answer.attempts >= 1 && answer.probed);
            const bool gatewaySpoke = answer.verdict.fault == ReplyFault::Exception &&
                                      (answer.verdict.exceptionCode == kExceptionGatewayPathUnavailable ||
                                       answer.verdict.exceptionCode == kExceptionGatewayTargetNoResponse);
            require(*answer.probed == (!answer.reply.isEmpty() && !gatewaySpoke));
            continue;
        }
        switch (answer.error) {
        case ClientError::None:
            require(answer.attempts >= 1 && answer.verdict.ok() && answer.hasValue);
            require(checkReply(expectedReply(spec.request), answer.reply).ok());
            require(read.ok() && read.value);
            break;
        case ClientError::BadReply:
            require(answer.attempts >= 1 && !answer.verdict.ok() && !answer.reply.isEmpty());
            require(read.verdict == answer.verdict);
            require(answer.hasValue == (answer.verdict.fault == ReplyFault::EchoDiffers));
            break;
        case ClientError::Timeout:
            require(answer.attempts >= 1 && answer.reply.isEmpty() && !answer.hasValue);
            break;
        default:
            require(!answer.hasValue);
            break;
        }
    }
    require(frame == run.frames.size());
    for (size_t i = 1; i < run.order.size(); ++i)
        require(run.order[i] > run.order[i - 1]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    lineClock = new VirtualClock;
    QCoreApplication::setEventDispatcher(lineClock);
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kr7300.*=false"));
    {
        // Spans the client measures itself must follow the clock, or runs would not repeat.
        const VirtualClock::Followed followed(*lineClock);
        QElapsedTimer span;
        span.start();
        lineClock->advance(7);
        if (span.elapsed() != 7)
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr qint32 kRates[] = {9600, 19200, 38400, 115200, 1200, 300};
    Script script(data, size);
    const qint32 rate = kRates[script.byte() % std::size(kRates)];
    const std::vector<Step> steps = stepsOf(script);

    const Run split = run(steps, rate);
    check(split);
    const Run whole = run(joined(steps), rate);
    check(whole);
    // The client frames by length and silence, not by how the system hands the bytes over. A
    // port closed under the call drops what the driver held short of the count the client
    // awaited: pieces come as one are in the client by then, pieces apart may not be.
    require(split.calls.empty() || split.closedUnderFirstCall || whole.closedUnderFirstCall ||
            split.answers.front() == whole.answers.front());
    return 0;
}
