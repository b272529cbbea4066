// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/traffic_row.h"
#include "module/line_time.h"
#include "module/replies.h"
#include "module/requests.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class Transport;

Q_DECLARE_LOGGING_CATEGORY(lcClient)

enum class ClientError {
    None,
    NotOpen,     // the link was not open: nothing was written
    WriteFailed, // the link refused the frame
    Timeout,     // no byte of a reply came in time
    BadReply,    // a reply came but is none: the verdict says why (an exception, with its code)
    LinkLost,    // the port went away while waiting
    // The line never fell quiet before the request (noise, another talker) and what came after it
    // was no reply or a spoilt one: the verdict and the reply say what came, as for BadReply.
    LineBusy,
    PortError, // the port stayed open but reading from it kept failing while waiting
    Cancelled, // cancelAll() before an answer came
};

const char* clientErrorName(ClientError error);
// What a call or one try of it came to, in the one vocabulary of reply statuses.
ReplyOutcome clientOutcome(ClientError error, const ReplyVerdict& verdict);

// What a call comes back with: a value, or why there is none.
template <typename T>
struct ClientAnswer {
    std::optional<T> value; // set when ok(); with BadReply and EchoDiffers, what the module echoed
    ClientError error = ClientError::None;
    ReplyVerdict verdict; // with BadReply and LineBusy: the fault and, for an exception, its code
    QByteArray reply;     // the bytes taken as the reply, exactly as they came
    int attempts = 0;     // frames written for this call
    bool ok() const { return error == ClientError::None; }
};

struct CallOptions {
    std::optional<std::chrono::milliseconds> timeout; // default: ModuleClient::defaultTimeout
    // Further tries after a timeout, a busy line or a reply spoilt on the line (cut, CRC, another
    // address or function). An exception or a malformed reply is the module's answer and is not
    // asked again.
    int retries = 0;
    // The silence kept after a call that heard no byte at all, before the next request; default:
    // the wait for a late reply, 3.5 characters plus kAdapterLatency. A scan asks many addresses
    // where nobody is and may keep it shorter, down to none where its timeout already holds the
    // line quiet for 3.5 characters after the request.
    std::optional<std::chrono::microseconds> quietAfterSilence = std::nullopt;
};

// The module over a transport, without widgets: one request in flight at a time, as a value;
// the reply framed by its expected length (an exception's five bytes once its function byte shows)
// and, on a serial line, by a silence; checked with module/ before anything in it is believed.
// Calls queue and are answered in order through their callbacks; nothing ever blocks the event
// loop. It expects the transport to be its alone.
//
// Over a TCP stream of raw RTU no silence means anything: the reply is its expected length, and
// its CRC says whether it is one. Bytes that come sooner after the request than the request takes
// on the device server's line cannot be its reply: they are the tail of an earlier one, and are
// dropped (staleBytes()). Over Modbus TCP the transport hands over only the reply whose
// transaction id is the request's.
//
// Bounded whatever arrives: a request waits for the line to fall quiet at most quietCeiling(),
// then goes out all the same (what came meanwhile discarded), and a reply at most the timeout.
// Every try ends within the two; a try on a line that never fell quiet that brings no good
// reply ends as LineBusy.
class ModuleClient : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Done = std::function<void(const ClientAnswer<T>&)>;

    // `baudRate` is the line's (a device server's serial side): the silences and timeouts follow it.
    ModuleClient(Transport& transport, qint32 baudRate, QObject* parent = nullptr);
    ~ModuleClient() override;

    void setBaudRate(qint32 baudRate) { baudRate_ = baudRate > 0 ? baudRate : baudRate_; }
    qint32 baudRate() const { return baudRate_; }

    // Any request; the reply read as that request's reply.
    void send(const ModuleRequest& request, const CallOptions& options, Done<ModuleReply> done);

    // Raw register words (kFunctionReadHoldingRegisters or kFunctionReadInputRegisters).
    void readRegisters(quint8 address, quint8 function, quint16 start, quint16 count,
                       const CallOptions& options, Done<QList<quint16>> done);
    // Temperatures in hundredths of a degree, nullopt where a sensor gives no reading.
    void readTemperatures(quint8 address, quint8 function, quint16 start, quint16 count,
                          const CallOptions& options, Done<QList<std::optional<int>>> done);
    // Stores a newly attached sensor's number at a position; its number.
    void identify(quint8 address, quint8 position, const CallOptions& options, Done<SerialNumberBytes> done);
    void readSerialNumber(quint8 address, quint8 position, const CallOptions& options,
                          Done<SerialNumberBytes> done);
    // Fails with ReplyFault::EchoDiffers when the module echoes other bytes than were written.
    void writeSerialNumber(quint8 address, quint8 position, const SerialNumberBytes& serial,
                           const CallOptions& options, Done<SerialNumberBytes> done);
    // By broadcast: the address of the module on the line.
    void readAddress(const CallOptions& options, Done<quint8> done);
    // The confirmation comes from the new address; the value is the new address.
    void changeAddress(quint8 currentAddress, quint8 newAddress, const CallOptions& options,
                       Done<quint8> done);
    // By broadcast: how many sensors the module on the line has.
    void countSensors(const CallOptions& options, Done<int> done);
    // Whether a module answers at the address: any whole reply from it, an exception too, is yes;
    // no reply is no (not an error). A spoilt reply is BadReply: something is there, unheard.
    // LineBusy: the line never fell quiet, and no answer can be told from it. A gateway's own
    // exception (no path, no response) is no, its verdict saying which.
    void probe(quint8 address, const CallOptions& options, Done<bool> done);

    // Answers every call not yet answered with Cancelled.
    void cancelAll();
    // Calls not yet answered, the one in flight included.
    int pending() const { return int(queue_.size()); }
    // Bytes dropped for coming before the request in flight could have been answered.
    qint64 staleBytes() const { return staleBytes_; }
    Transport& transport() { return transport_; }

    // The request's and its reply's time on the line at the link's rate, plus kTimeoutMargin and
    // the transport's network margin.
    std::chrono::milliseconds defaultTimeout(const ModuleRequest& request) const;
    // A silence this long inside a reply ends it: 3.5 characters plus kAdapterLatency. It is
    // heard on ticks half as long apart, from the request: up to a tick after it has passed.
    std::chrono::microseconds replyGap() const;
    // The longest a request waits for the line to fall quiet: the longest silence asked for,
    // replyGap(), plus the call's timeout, as long again as a late reply or its tail may take.
    std::chrono::milliseconds quietCeiling(const ModuleRequest& request, const CallOptions& options) const;

signals:
    // Every try on the line as it happens: its request once written (or, with its status, a
    // request that could not be), and then what came back for it, judged. For watchers that
    // change nothing (kr7300d --trace, the traffic log): never call back into the client.
    void traffic(const TrafficRow& row);

private:
    struct Call {
        ModuleRequest request;
        QByteArray frame;
        ExpectedReply expected;
        CallOptions options;
        Done<ModuleReply> done;
        int attempts = 0;
    };
    enum class State { Idle, Waiting, Quieting };

    std::chrono::microseconds characterTime() const;
    std::chrono::microseconds frameGap() const;
    std::chrono::microseconds requestLineTime(qsizetype bytes) const;
    std::chrono::milliseconds timeoutOf(const Call& call) const;
    void startNext();
    void writeCurrent(bool lineQuiet = true);
    void goAhead();
    void onReceived();
    void onLost(ClientError error);
    void take(const QByteArray& bytes);
    int bytesToLook() const;
    std::chrono::milliseconds gapTickPeriod() const;
    void nextGapTick();
    void onGapTick();
    bool lookAtLine();
    void endReply(QByteArrayView reply);
    void fail(ClientError error, ReplyVerdict verdict = {}, QByteArray reply = {});
    void answer(ClientAnswer<ModuleReply> answer, bool lineSpoilt);
    void quiet(std::chrono::microseconds span);
    void waitForQuiet();
    void startCeiling();
    void traceRequest(const Call& call, std::optional<ReplyStatus> unwritten = std::nullopt);
    void traceReply(const Call& call, const ReplyOutcome& outcome, const QByteArray& reply);

    Transport& transport_;
    qint32 baudRate_ = 9600;
    std::deque<Call> queue_;
    State state_ = State::Idle;
    QByteArray received_;
    QTimer timeout_;
    // On a line, ticks while a reply is partly in: each looks at the line, and a silence inside
    // the reply is heard when two ticks in a row bring nothing.
    QTimer gap_;
    bool silenceWatched_ = false;
    std::array<qsizetype, 2> countsAtTicks_{}; // the reply's bytes two ticks and one tick ago
    QTimer quiet_;                             // the line must be quiet this long before the next request
    std::chrono::milliseconds quietSpan_{0};
    QElapsedTimer quietSince_;    // since the silence began (or bytes last broke it)
    QTimer quietCeiling_;         // how long the next request waits for that at most
    bool sentOnBusyLine_ = false; // the try in flight went out before the line fell quiet
    QElapsedTimer lastArrival_;   // since bytes last came
    QElapsedTimer sentAt_;        // since the try in flight went out
    qint64 staleBytes_ = 0;
    QElapsedTimer tryTime_; // since the try in flight was written; invalid while none is
};
