// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/qserial_port_link.h"

#include "link/port_names.h"
#include "module/plain_text.h"
#include "module/protocol.h"

#include <QMetaMethod>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

QSerialPortLink::QSerialPortLink(QObject* parent) : SerialLink(parent) {
    setObjectName("MSComm1");
    // Without a cap QSerialPort asks its buffer for 32 KiB at every read notification, and
    // while a reply is still short of the threshold each arriving byte takes a fresh 32 KiB
    // block: 1.7 MB for one 24-register reply. With a cap at most the block size, the bytes
    // waiting share one block. Far more than any reply; a babbling line waits in the driver.
    port_.setReadBufferSize(kReadBufferBytes);
    connect(&port_, &QSerialPort::readyRead, this, &QSerialPortLink::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QSerialPortLink::onError);
}

QSerialPortLink::~QSerialPortLink() {
    disconnect(&port_, nullptr, this, nullptr);
    if (port_.isOpen())
        port_.close();
}

bool QSerialPortLink::setCommPort(qint16 port) {
    if (port_.isOpen() || port < 1)
        return false;
    commPort_ = port;
    return true;
}

QString QSerialPortLink::deviceName() const {
    return portDevice(commPort_);
}

bool QSerialPortLink::parseSettings(const QString& text, LineSettings& out) {
    // "rate,parity,data bits,stop bits": 1 to 9 digits, one of NEOMS in either case, 5 to 8,
    // and 1, 1.5 or 2, with blanks allowed around every field.
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isPlainBlank(text.at(at)))
            ++at;
    };
    const auto comma = [&] {
        skipBlanks();
        if (at >= text.size() || text.at(at) != u',')
            return false;
        ++at;
        skipBlanks();
        return true;
    };
    skipBlanks();
    const qsizetype rateStart = at;
    while (at < text.size() && isPlainDigit(text.at(at)))
        ++at;
    const QString rate = text.mid(rateStart, at - rateStart);
    if (rate.isEmpty() || rate.size() > 9 || !comma())
        return false;
    if (at >= text.size() || !QStringLiteral("NEOMSneoms").contains(text.at(at)))
        return false;
    const QChar parity = text.at(at++).toUpper();
    if (!comma() || at >= text.size() || text.at(at) < u'5' || text.at(at) > u'8')
        return false;
    const int dataBits = text.at(at++).unicode() - u'0';
    if (!comma())
        return false;
    qsizetype end = text.size();
    while (end > at && isPlainBlank(text.at(end - 1)))
        --end;
    const QString stop = text.mid(at, end - at);
    if (stop != u"1" && stop != u"1.5" && stop != u"2")
        return false;
    LineSettings parsed;
    parsed.baudRate = rate.toInt();
    if (parsed.baudRate <= 0)
        return false;
    switch (parity.toLatin1()) {
    case 'E':
        parsed.parity = QSerialPort::EvenParity;
        break;
    case 'O':
        parsed.parity = QSerialPort::OddParity;
        break;
    case 'M':
        parsed.parity = QSerialPort::MarkParity;
        break;
    case 'S':
        parsed.parity = QSerialPort::SpaceParity;
        break;
    default:
        parsed.parity = QSerialPort::NoParity;
    }
    parsed.dataBits = QSerialPort::DataBits(dataBits);
    parsed.stopBits = stop == "2"     ? QSerialPort::TwoStop
                      : stop == "1.5" ? QSerialPort::OneAndHalfStop
                                      : QSerialPort::OneStop;
    out = parsed;
    return true;
}

bool QSerialPortLink::setSettings(const QString& settings) {
    LineSettings parsed;
    if (!parseSettings(settings, parsed))
        return false;
    const LineSettings previous = settings_;
    settings_ = parsed;
    if (port_.isOpen() && !applySettings()) {
        settings_ = previous;
        applySettings();
        return false;
    }
    return true;
}

bool QSerialPortLink::applySettings() {
    return port_.setBaudRate(settings_.baudRate) && port_.setParity(settings_.parity) &&
           port_.setDataBits(settings_.dataBits) && port_.setStopBits(settings_.stopBits) &&
           port_.setFlowControl(QSerialPort::NoFlowControl);
}

bool QSerialPortLink::setPortOpen(bool open) {
    if (open == port_.isOpen())
        return true;
    if (!open) {
        port_.close();
        return true;
    }
    port_.setPortName(deviceName());
    if (!port_.open(QIODevice::ReadWrite)) {
        errorText_ = port_.errorString();
        qCWarning(lcLink, "COM%d (%s) cannot be opened: %s", int(commPort_), qPrintable(deviceName()),
                  qPrintable(errorText_));
        port_.clearError();
        return false;
    }
    // A port we cannot set to the requested line settings would put garbage on the line.
    if (!applySettings()) {
        errorText_ = port_.errorString();
        qCWarning(lcLink, "COM%d (%s) refuses %s: %s", int(commPort_), qPrintable(deviceName()),
                  qPrintable(QString::number(settings_.baudRate)), qPrintable(errorText_));
        port_.close();
        port_.clearError();
        return false;
    }
    errorText_.clear();
    qCDebug(lcLink, "COM%d (%s) open at %d baud", int(commPort_), qPrintable(deviceName()),
            int(settings_.baudRate));
    dropping_ = false;
    failingSince_.invalidate();
    // Whatever waited in the driver before we opened belongs to nobody.
    port_.clear(QSerialPort::AllDirections);
    port_.readAll();
    driverThreshold_ = 0;
    armDriverThreshold();
    return true;
}

void QSerialPortLink::setInBufferCount(int count) {
    if (count != 0 || !port_.isOpen())
        return;
    port_.clear(QSerialPort::Input);
    port_.readAll();
    armDriverThreshold();
}

void QSerialPortLink::setOutBufferCount(int count) {
    if (count == 0 && port_.isOpen())
        port_.clear(QSerialPort::Output);
}

void QSerialPortLink::setRThreshold(int threshold) {
    rThreshold_ = threshold < 0 ? 0 : threshold;
    armDriverThreshold();
    // Bytes may already be waiting: an armed threshold they reach raises the event now.
    if (rThreshold_ > 0 && port_.isOpen() && port_.bytesAvailable() >= rThreshold_)
        QMetaObject::invokeMethod(this, &QSerialPortLink::onReadyRead, Qt::QueuedConnection);
}

bool QSerialPortLink::output(const QByteArray& bytes) {
    if (!port_.isOpen())
        return false;
    if (port_.write(bytes) != bytes.size())
        return false;
    // Hand the frame to the driver now rather than on the next pass of the event loop.
    port_.flush();
    return true;
}

QByteArray QSerialPortLink::input() {
    if (!port_.isOpen())
        return {};
    QByteArray bytes = port_.readAll();
    armDriverThreshold();
    return bytes;
}

QByteArray QSerialPortLink::waitingInput() {
    if (!port_.isOpen())
        return {};
    // The port announces what it fetches at once, inside this look: bytes that reach the
    // threshold raise their event afterwards, from the event loop, as their arrival would have,
    // and never in the middle of whatever looked (a request about to discard them).
    if (fetchHeld() && rThreshold_ > 0 && port_.isOpen() && port_.bytesAvailable() >= rThreshold_)
        QMetaObject::invokeMethod(this, &QSerialPortLink::onReadyRead, Qt::QueuedConnection);
    if (!port_.isOpen())
        return {};
    return port_.peek(port_.bytesAvailable());
}

QByteArray QSerialPortLink::inputAll() {
    if (!port_.isOpen())
        return {};
    QByteArray bytes = port_.readAll();
#ifdef Q_OS_UNIX
    // What the driver holds short of its count comes after what Qt read before. A terminal
    // opened without blocking hands over what it has whatever the count, so one read takes it;
    // an error here is met again, and reported, by the port's own reading.
    if (driverThreshold_ > 1) {
        char held[kMaxDriverThreshold];
        ssize_t n = -1;
        do
            n = ::read(int(port_.handle()), held, sizeof held);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            bytes.append(held, n);
    }
#endif
    armDriverThreshold();
    return bytes;
}

bool QSerialPortLink::fetchHeld() {
#ifdef Q_OS_UNIX
    // Bytes short of the threshold wait in the driver (armDriverThreshold). With the driver's
    // count at one byte the port reads them into Qt's buffer now, where a read finds them as it
    // would have.
    if (driverThreshold_ > 1 && setDriverThreshold(1)) {
        looking_ = true;
        if (!port_.waitForReadyRead(0))
            port_.clearError(); // nothing waiting: a timeout, which is no fault of the port
        looking_ = false;
        armDriverThreshold();
        return true;
    }
#endif
    return false;
}

void QSerialPortLink::onReadyRead() {
    failingSince_.invalidate(); // bytes came: whatever failed before has passed
    if (looking_)
        return;
    if (rThreshold_ <= 0 || !port_.isOpen() || port_.bytesAvailable() < rThreshold_) {
        armDriverThreshold();
        if (port_.isOpen() && port_.bytesAvailable() > 0 &&
            isSignalConnected(QMetaMethod::fromSignal(&SerialLink::bytesWaiting)))
            emit bytesWaiting(port_.peek(port_.bytesAvailable()));
        return;
    }
    commEvent_ = kEventReceive;
    emit onComm();
    // A handler that left the bytes waiting gets an event at every further byte, as before.
    armDriverThreshold();
}

void QSerialPortLink::armDriverThreshold() {
#ifdef Q_OS_UNIX
    // In raw mode with no read timer, a terminal reports itself readable only once VMIN bytes
    // wait. Set to the bytes still missing to the threshold, the driver wakes the window once
    // a reply instead of at every byte. The event itself is still raised by onReadyRead, on the
    // bytes Qt holds. Without a threshold no event is raised, so the count is left as it is:
    // every request passes through 0 on its way to its own threshold, and a USB adapter's
    // driver may talk to the chip at each change, twice a poll for nothing.
    if (!port_.isOpen() || rThreshold_ <= 0)
        return;
    const qint64 available = port_.bytesAvailable();
    qint64 missing = rThreshold_ - available;
    // An exception is whole at five bytes, short of most thresholds: whoever watches the
    // exchange is woken there too, to judge it when it comes rather than at its deadline.
    if (available < kExceptionReplyLength &&
        isSignalConnected(QMetaMethod::fromSignal(&SerialLink::bytesWaiting)))
        missing = std::min<qint64>(missing, kExceptionReplyLength - available);
    const int wanted = int(std::clamp<qint64>(missing, 1, kMaxDriverThreshold));
    if (wanted != driverThreshold_)
        setDriverThreshold(wanted);
#endif
}

bool QSerialPortLink::setDriverThreshold([[maybe_unused]] int bytes) {
#ifdef Q_OS_UNIX
    const int descriptor = int(port_.handle());
    termios settings{};
    if (descriptor < 0 || ::tcgetattr(descriptor, &settings) != 0)
        return false;
    settings.c_cc[VMIN] = cc_t(bytes);
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(descriptor, TCSANOW, &settings) != 0)
        return false;
    driverThreshold_ = bytes;
    return true;
#else
    return false;
#endif
}

void QSerialPortLink::onError(QSerialPort::SerialPortError error) {
    // Qt reports a vanished device (adapter pulled, terminal peer gone) as a read or resource
    // error, over and over, while the port stays "open": close it once and say so once. It
    // reports the same for a read that found nothing after all (the bytes flushed between the
    // wake-up and the read, EAGAIN; or 0, with errno left over from an earlier call), which a
    // flood of noise makes frequent: the device is still there and the port goes on.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (!port_.isOpen() || dropping_)
        return;
    const QString reason = port_.errorString();
    if (!deviceGone()) {
        port_.clearError();
        // Qt stops watching the device after a resource error.
        QMetaObject::invokeMethod(this, &QSerialPortLink::resumeReading, Qt::QueuedConnection);
        if (!failingSince_.isValid()) {
            qCDebug(lcLink, "COM%d (%s) error, the device is still there: %s", int(commPort_),
                    qPrintable(port_.portName()), qPrintable(reason));
            failingSince_.start();
        } else if (failingSince_.elapsed() >= kPortFailingAfter.count()) {
            failingSince_.start();
            errorText_ = reason;
            qCWarning(lcLink, "COM%d (%s) keeps failing: %s", int(commPort_), qPrintable(port_.portName()),
                      qPrintable(reason));
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!port_.isOpen())
                        return;
                    commEvent_ = kEventPortFailing;
                    emit onComm();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    dropping_ = true;
    errorText_ = reason;
    qCWarning(lcLink, "COM%d (%s) lost: %s", int(commPort_), qPrintable(port_.portName()),
              qPrintable(errorText_));
    QMetaObject::invokeMethod(this, &QSerialPortLink::dropLink, Qt::QueuedConnection);
}

bool QSerialPortLink::deviceGone() {
#ifdef Q_OS_UNIX
    // A hung-up terminal (the adapter unplugged, the other end of a pseudo-terminal closed)
    // polls as hung up and refuses its settings.
    const int descriptor = int(port_.handle());
    if (descriptor < 0)
        return true;
    pollfd watch{descriptor, POLLIN, 0};
    if (::poll(&watch, 1, 0) < 0 && errno != EINTR)
        return true;
    if (watch.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    termios settings{};
    return ::tcgetattr(descriptor, &settings) != 0;
#else
    return true; // no way to tell: every such error is taken for a loss
#endif
}

void QSerialPortLink::resumeReading() {
    // A look past the bytes Qt holds has it watch the device again; it takes nothing.
    if (port_.isOpen())
        port_.peek(port_.bytesAvailable() + 1);
}

void QSerialPortLink::dropLink() {
    if (!dropping_)
        return;
    dropping_ = false;
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    commEvent_ = kEventLinkLost;
    emit onComm();
}
