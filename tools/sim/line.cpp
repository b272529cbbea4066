// SPDX-License-Identifier: GPL-3.0-or-later
#include "line.h"

#include "module/crc16.h"
#include "module/protocol.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A pseudo-terminal may hand over one write in pieces; a silence shorter than this is not trusted
// as a frame boundary.
constexpr std::chrono::milliseconds kMinimumSilence{5};
constexpr std::chrono::milliseconds kMinimumSplitGap{2};
constexpr std::chrono::milliseconds kHangUpBackOff{100};
// Characters a device server's UART gathers before it hands them on (a common FIFO trigger level).
constexpr int kDeviceServerFifo = 8;

} // namespace

LineSimulator::LineSimulator(int master, int signalFd, std::vector<SimulatedModule>& modules,
                             const LineConfig& config)
    : master_(master), signalFd_(signalFd), modules_(modules), config_(config), rng_(config.seed ^ 0x5A17u),
      started_(Clock::now()) {
    if (config_.noiseRate > 0) {
        // Above the line's character rate the noise is the line's rate: every character is noise.
        noiseInterval_ =
            std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(1.0 / config_.noiseRate)),
                                      chars(1));
        nextNoise_ = started_ + noiseInterval_;
    }
}

LineSimulator::Clock::duration LineSimulator::chars(double count) const {
    // 8N1: a start bit, eight data bits and a stop bit per character.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(count * 10.0 / config_.baud));
}

bool LineSimulator::chance(double share) {
    if (share <= 0.0)
        return false;
    if (share >= 1.0)
        return true;
    return double(rng_()) / 4294967296.0 < share;
}

void LineSimulator::log(const QString& text) const {
    if (!config_.verbose)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::fprintf(stderr, "[%10.6f] %s\n", seconds, qPrintable(text));
}

void LineSimulator::serveNetwork(int listenFd, const NetworkConfig& network) {
    listenFd_ = listenFd;
    network_ = network;
}

int LineSimulator::run() {
    std::vector<pollfd> fds;
    for (;;) {
        Clock::time_point now = Clock::now();
        makeNoise(now);
        transmitDue(now);
        sendGatewayReplies(now);
        const Clock::duration silence = std::max<Clock::duration>(chars(3.5), kMinimumSilence);
        if (framer_.hasPartial() && now - lastReceive_ >= silence)
            log("discarded after silence: " + hex(framer_.discardPartial()));

        Clock::time_point deadline = now + std::chrono::seconds(1);
        if (!outgoing_.empty())
            deadline = std::min(deadline, nextTransmit());
        if (config_.noiseRate > 0)
            deadline = std::min(deadline, nextNoise_);
        if (!gatewayReplies_.empty())
            deadline = std::min(deadline, gatewayReplies_.front().at);
        if (framer_.hasPartial())
            deadline = std::min(deadline, lastReceive_ + silence);
        const bool watchMaster = master_ >= 0 && now >= pausedUntil_;
        // Behind a device server there is no terminal to pause: waiting for the pause's end
        // there would spin.
        if (master_ >= 0 && !watchMaster)
            deadline = std::min(deadline, pausedUntil_);

        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(deadline - now, {}));
        const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        // The signals, the terminal (-1: not watched), the listening socket, the connections.
        fds.assign({{signalFd_, POLLIN, 0}, {watchMaster ? master_ : -1, POLLIN, 0}, {listenFd_, POLLIN, 0}});
        for (const Connection& connection : connections_)
            fds.push_back({connection.fd, POLLIN, 0});
        if (ppoll(fds.data(), nfds_t(fds.size()), &timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kr7300d-sim: ppoll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info))
                log(QStringLiteral("signal %1, ending").arg(info.ssi_signo));
            return 0;
        }
        now = Clock::now();
        if (watchMaster && (fds[1].revents & POLLIN))
            receive(now);
        else if (watchMaster && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            pausedUntil_ = now + kHangUpBackOff;
        // Back to front: a connection that ends is taken out of the list.
        for (size_t i = fds.size() - 1; i >= 3; --i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto it = std::find_if(connections_.begin(), connections_.end(),
                                         [&](const Connection& c) { return c.fd == fds[i].fd; });
            if (it != connections_.end() && !receiveFrom(*it, now)) {
                log(QStringLiteral("connection %1 closed").arg(it->fd));
                std::erase_if(gatewayReplies_, [&](const GatewayReply& r) { return r.fd == it->fd; });
                ::close(it->fd);
                connections_.erase(it);
            }
        }
        if (fds[2].revents & POLLIN)
            accept();
    }
}

void LineSimulator::accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (int(connections_.size()) >= network_.maxConnections) {
        // As a device server at its limit: taken and closed at once.
        log(QStringLiteral("connection refused: %1 already").arg(connections_.size()));
        ::close(fd);
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections_.push_back({fd, {}});
    log(QStringLiteral("connection %1 taken").arg(fd));
}

bool LineSimulator::receiveFrom(Connection& connection, Clock::time_point now) {
    char buffer[4096];
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(connection.fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        break;
    }
    if (bytes.isEmpty())
        return true;
    if (network_.kind == NetworkConfig::Kind::RtuOverTcp) {
        framer_.append(bytes);
        lastReceive_ = now;
        takeFrames(now);
        return true;
    }
    connection.reader.append(bytes);
    while (const std::optional<MbapFrame> request = connection.reader.next())
        answerAsGateway(connection, *request, now);
    return true;
}

void LineSimulator::answerAsGateway(const Connection& connection, const MbapFrame& request,
                                    Clock::time_point arrival) {
    const quint8 unit = quint8(request.rtu[kAddressOffset]);
    const quint8 function = quint8(request.rtu[kFunctionOffset]);
    // Most gateways give the reply the request's unit id; others pass on the address byte the
    // module put on the line, which differs for the broadcasts and an address change.
    const auto framed = [&](QByteArray rtu) {
        if (!network_.unitFromModule && rtu.size() > kCrcLength && rtu[kAddressOffset] != char(unit)) {
            rtu[kAddressOffset] = char(unit);
            rtu = withModbusCrc(rtu.first(rtu.size() - kCrcLength));
        }
        return *mbapFromRtu(request.transaction, rtu);
    };
    const auto exception = [&](quint8 code) {
        const char pdu[] = {char(unit), char(function | kExceptionBit), char(code)};
        return framed(withModbusCrc(QByteArray(pdu, sizeof pdu)));
    };
    const auto send = [&](Clock::time_point at, QByteArray frame) {
        const auto after = std::find_if(gatewayReplies_.begin(), gatewayReplies_.end(),
                                        [&](const GatewayReply& r) { return r.at > at; });
        gatewayReplies_.insert(after, {at, connection.fd, std::move(frame)});
    };
    if (network_.noPath.contains(unit)) {
        log(QStringLiteral("rx %1 (transaction %2): no path, 0A")
                .arg(hex(request.rtu))
                .arg(request.transaction));
        send(arrival, exception(kExceptionGatewayPathUnavailable));
        return;
    }
    const Clock::time_point sent = arrival + chars(double(request.rtu.size()));
    const Clock::time_point waitEnds = sent + std::chrono::milliseconds(network_.gatewayWaitMs);
    const QByteArray reply = answer(request.rtu);
    std::set<int> cuts;
    const std::optional<QByteArray> faulted = reply.isEmpty() ? std::nullopt : withFaults(reply, &cuts);
    Clock::time_point at =
        arrival + chars(double(request.rtu.size()) + 3.5) + std::chrono::milliseconds(config_.delayMs);
    at = std::max(at, lineFree_ + chars(3.5));
    if (faulted) {
        at += chars(double(faulted->size()));
        lineFree_ = at;
    }
    // The gateway checks what it heard: a reply spoilt on its line is none.
    if (!faulted || !modbusCrcFits(*faulted) || at > waitEnds) {
        log(QStringLiteral("   gateway: no good reply within %1 ms, 0B").arg(network_.gatewayWaitMs));
        send(waitEnds, exception(kExceptionGatewayTargetNoResponse));
        return;
    }
    send(at, framed(*faulted));
}

void LineSimulator::sendGatewayReplies(Clock::time_point now) {
    while (!gatewayReplies_.empty() && gatewayReplies_.front().at <= now) {
        const GatewayReply reply = gatewayReplies_.front();
        gatewayReplies_.pop_front();
        if (::write(reply.fd, reply.frame.constData(), size_t(reply.frame.size())) != reply.frame.size())
            log(QStringLiteral("gateway reply not sent: %1").arg(std::strerror(errno)));
    }
}

bool LineSimulator::atOurRate() const {
    // Both ends of a pseudo-terminal share one set of line settings: the tool's rate is ours to read.
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0)
        return true;
    static const std::pair<speed_t, int> kRates[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    const speed_t speed = ::cfgetospeed(&settings);
    for (const auto& [constant, rate] : kRates)
        if (constant == speed)
            return rate == config_.baud;
    return true;
}

void LineSimulator::receive(Clock::time_point now) {
    char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            framer_.append(QByteArray(buffer, n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            pausedUntil_ = now + kHangUpBackOff; // EIO: nobody has the terminal open
        break;
    }
    if (!any)
        return;
    lastReceive_ = now;
    if (config_.rateCheck && !atOurRate()) {
        log("noise at another rate: " + hex(framer_.discardPartial()));
        return;
    }
    takeFrames(now);
}

void LineSimulator::takeFrames(Clock::time_point now) {
    for (;;) {
        QByteArray dropped;
        const QByteArray frame = framer_.takeFrame(&dropped);
        if (!dropped.isEmpty())
            log("skipped: " + hex(dropped));
        if (frame.isEmpty())
            break;
        handleFrame(frame, now);
    }
}

void LineSimulator::handleFrame(const QByteArray& frame, Clock::time_point arrival) {
    const QByteArray reply = answer(frame);
    if (!reply.isEmpty())
        schedule(reply, int(frame.size()), arrival);
}

QByteArray LineSimulator::answer(const QByteArray& frame) {
    QList<QByteArray> replies;
    QStringList notes;
    QString silence;
    for (SimulatedModule& module : modules_) {
        QString note;
        if (const std::optional<QByteArray> reply = module.answer(frame, &note)) {
            replies << *reply;
            if (!note.isEmpty())
                notes << note;
        } else if (silence.isEmpty()) {
            silence = note;
        }
    }
    log("rx " + hex(frame) + (replies.isEmpty() ? "  (no reply: " + silence + ")" : QString()));
    for (const QString& note : notes)
        log("   " + note);
    if (replies.isEmpty())
        return {};
    // Drivers talking at once: on RS-485 a 0 bit wins where the transceivers fight. Byte by
    // byte, the longest reply's length; no master can read the result as any of them.
    QByteArray reply = replies.first();
    for (qsizetype k = 1; k < replies.size(); ++k) {
        const QByteArray& other = replies.at(k);
        if (other.size() > reply.size())
            reply.append(other.mid(reply.size()));
        for (qsizetype i = 0; i < std::min(reply.size(), other.size()); ++i)
            reply[i] = char(quint8(reply[i]) & quint8(other[i]));
    }
    if (replies.size() > 1)
        log(QStringLiteral("   %1 modules answer at once: their replies collide").arg(replies.size()));
    return reply;
}

std::optional<QByteArray> LineSimulator::withFaults(QByteArray reply, std::set<int>* cuts) {
    if (chance(config_.drop)) {
        log("tx " + hex(reply) + "  (dropped)");
        return std::nullopt;
    }
    QString fault;
    if (chance(config_.corrupt)) {
        const int at = int(rng_() % quint32(reply.size()));
        reply[at] = char(quint8(reply[at]) ^ quint8(1u << (rng_() % 8)));
        fault = QStringLiteral("  (byte %1 corrupted)").arg(at);
    }
    if (config_.split && reply.size() >= 2) {
        const int pieces = 2 + int(rng_() % 2);
        while (int(cuts->size()) < std::min(pieces - 1, int(reply.size()) - 1))
            cuts->insert(1 + int(rng_() % quint32(reply.size() - 1)));
        fault += QStringLiteral("  (split in %1 pieces)").arg(cuts->size() + 1);
    }
    log("tx " + hex(reply) + fault);
    return reply;
}

void LineSimulator::schedule(QByteArray reply, int requestLength, Clock::time_point arrival) {
    std::set<int> cuts;
    const std::optional<QByteArray> faulted = withFaults(std::move(reply), &cuts);
    if (!faulted)
        return;
    reply = *faulted;

    // The request itself takes its line time; the module answers after 3.5 quiet characters.
    Clock::time_point at = arrival + chars(requestLength + 3.5) + std::chrono::milliseconds(config_.delayMs);
    at = std::max(at, lineFree_ + chars(3.5));
    for (int i = 0; i < reply.size(); ++i) {
        if (cuts.count(i))
            at += std::max<Clock::duration>(chars(5 + rng_() % 6), kMinimumSplitGap);
        // A receiver has a byte once its stop bit is through.
        at += chars(1);
        outgoing_.push_back({at, reply[i], false});
    }
    lineFree_ = at;
    noiseHeldUntil_ = lineFree_ + chars(3.5);
}

void LineSimulator::makeNoise(Clock::time_point now) {
    if (config_.noiseRate <= 0)
        return;
    // A simulator held up for long does not make up for it in one burst.
    if (now - nextNoise_ > std::chrono::milliseconds(100))
        nextNoise_ = now;
    while (nextNoise_ <= now) {
        const Clock::time_point at = nextNoise_;
        nextNoise_ += noiseInterval_;
        const char byte = char(rng_() & 0xFF);
        if (!config_.noiseOverReplies && at < noiseHeldUntil_)
            continue;
        // A reply byte still to go whose character time overlaps this one's: on RS-485 a 0 bit
        // wins where two drivers fight.
        const auto hit = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& out) {
            return !out.noise && out.at - chars(1) < at && at < out.at + chars(1);
        });
        if (hit != outgoing_.end()) {
            hit->byte = char(quint8(hit->byte) & quint8(byte));
            continue;
        }
        const auto after = std::find_if(outgoing_.begin(), outgoing_.end(),
                                        [&](const Outgoing& out) { return out.at > at; });
        outgoing_.insert(after, {at, byte, true});
    }
}

LineSimulator::Clock::time_point LineSimulator::nextTransmit() const {
    const Clock::time_point first = outgoing_.front().at;
    if (network_.kind != NetworkConfig::Kind::RtuOverTcp)
        return first;
    // A device server sends what its UART gathered: a FIFO's worth of characters at a time, and
    // what is left once the line falls quiet after them, not one segment per character.
    const Clock::time_point full = first + chars(kDeviceServerFifo - 1);
    auto last = outgoing_.begin();
    for (auto next = std::next(last);
         next != outgoing_.end() && next->at <= full && next->at - last->at <= chars(1.5); ++next)
        last = next;
    return std::min(full, last->at);
}

void LineSimulator::transmitDue(Clock::time_point now) {
    if (outgoing_.empty() || now < nextTransmit())
        return;
    QByteArray due;
    int replyBytes = 0;
    while (!outgoing_.empty() && outgoing_.front().at <= now) {
        due.append(outgoing_.front().byte);
        replyBytes += outgoing_.front().noise ? 0 : 1;
        outgoing_.pop_front();
    }
    if (!due.isEmpty())
        writeOut(due, replyBytes);
}

void LineSimulator::writeOut(const QByteArray& due, int replyBytes) {
    // A transparent device server passes the line's bytes to every connection.
    if (network_.kind == NetworkConfig::Kind::RtuOverTcp)
        for (const Connection& connection : connections_)
            if (::write(connection.fd, due.constData(), size_t(due.size())) != due.size())
                log(QStringLiteral("lost bytes of a reply to connection %1").arg(connection.fd));
    if (master_ < 0)
        return;
    qsizetype written = 0;
    while (written < due.size()) {
        const ssize_t n = ::write(master_, due.constData() + written, size_t(due.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The terminal's input is full (nobody reads it) or gone: these bytes are lost on the line.
        // Lost noise is no news.
        if (replyBytes > 0)
            log(QStringLiteral("lost %1 bytes of a reply: %2")
                    .arg(due.size() - written)
                    .arg(std::strerror(errno)));
        break;
    }
}
