// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/line_choice.h"

#include "link/serial_link.h"
#include "link/transport.h"
#include "link/transports.h"
#include "settings/comm_settings_file.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kDefaultRate = 9600; // as the window, when nothing is saved
constexpr int kDevicePort = 1;     // the link's port number for a device given by name

// "COM4", "com4": the port number; nullopt for anything else (a device name).
std::optional<int> comPortNumber(const QString& text) {
    // The prefix test ignores case and the length test allows one or two digits after "COM", so
    // "COM4" and "com12" go on while "COM" alone or "COM123" count as device names.
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || text.size() < 4 || text.size() > 5)
        return std::nullopt;
    int number = 0;
    for (QChar c : text.mid(3)) {
        // Any character after the prefix that is not a digit, as in "COMx", makes the text a
        // device name.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Digits build the number left to right: for "COM12", 0*10+1 = 1, then 1*10+2 = 12.
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}
} // namespace

// A port comes from one of three places: a typed COMn, a typed device or URL, or the saved
// comm.set port. An error is returned only when none of these is given or the one given cannot be
// read.
Outcome<LineChoice> chooseLine(const Invocation& invocation, const SettingsPlaces& places) {
    // The mapping file must be in effect before portDevice below turns a typed or saved COMn into
    // a device.
    usePortMapFile(places.readPath(kPortMapFile));
    const QString settingsFile = places.readPath(kCommSetFile);
    const CommSettings saved = readCommSettings(settingsFile);

    LineChoice choice;
    // --baud comes first, then a saved rate above zero, then 9600. With no --baud and saved.rate
    // 0, the rate is 9600.
    choice.rate = invocation.baud.value_or(saved.rate > 0 ? saved.rate : kDefaultRate);
    // A timeout of zero or below keeps the struct's default connect timeout.
    if (invocation.connectTimeoutMs > 0)
        choice.connectTimeout = std::chrono::milliseconds(invocation.connectTimeoutMs);
    if (!invocation.port.isEmpty()) {
        if (const auto number = comPortNumber(invocation.port)) {
            // The range is checked only for the COMn form, and the message gives the allowed
            // bounds.
            if (*number < kFirstPort || *number > kLastPort)
                return failure(QStringLiteral("--port %1: COMn takes n from %2 to %3")
                                   .arg(invocation.port)
                                   .arg(kFirstPort)
                                   .arg(kLastPort));
            choice.portNumber = *number;
        } else {
            // Text that is not COMn must parse as a target. A parse error is returned with "--port
            // " in front of its reason.
            const Outcome<PortTarget> target = parsePortTarget(invocation.port);
            if (!target)
                return failure(QStringLiteral("--port ") + target.why());
            // A device by name: the link reaches it through a mapping of this run only.
            choice.portNumber = kDevicePort;
            // A network target needs no mapping. A local device is put in this run's mapping at
            // kDevicePort, so a link that goes by port number reaches it.
            if (!target->onNetwork())
                setCommandLinePorts({{kDevicePort, invocation.port}});
            choice.device = invocation.port;
            choice.target = *target;
            choice.name = target->text();
            // This returns early. The name is the target's own text, not "COM1 (...)".
            return choice;
        }
    } else if (saved.port > 0) {
        choice.portNumber = saved.port;
    } else {
        return failure(QStringLiteral("no port given and none saved in %1; give --port COMn or a device, "
                                      "e.g. --port /dev/ttyUSB0")
                           .arg(settingsFile));
    }
    // Both COMn paths go through the mapping to a device, which must then parse as a target. If it
    // does not, the message names the COM number that led to it.
    choice.device = portDevice(choice.portNumber);
    const Outcome<PortTarget> target = parsePortTarget(choice.device);
    if (!target)
        return failure(QStringLiteral("COM%1 leads to %2").arg(choice.portNumber).arg(target.why()));
    choice.target = *target;
    choice.name = QStringLiteral("COM%1 (%2)").arg(choice.portNumber).arg(choice.device);
    return choice;
}

std::unique_ptr<Transport> makeLineTransport(const LineChoice& choice) {
    // For a device given by name, the port number passed here is kDevicePort, which matches the
    // mapping chooseLine set up.
    return makeTransport(choice.target, choice.portNumber, choice.connectTimeout);
}

Outcome<void> openLine(Transport& transport, const LineChoice& choice, int rate) {
    // The rate is set only after the transport is closed. Reading it back shows whether the
    // transport took it.
    if (transport.state() != Transport::State::Closed)
        transport.close();
    transport.setBaudRate(rate);
    if (transport.baudRate() != rate)
        return failure(QStringLiteral("%1 refuses %2 baud").arg(choice.name).arg(rate));
    // An open is tried only from Closed.
    if (transport.state() == Transport::State::Closed) {
        // The loop ends on opened, openFailed or its own timer, whichever comes first. The timer
        // allows one second more than the transport's timeout.
        QEventLoop loop;
        QObject::connect(&transport, &Transport::opened, &loop, &QEventLoop::quit);
        QObject::connect(&transport, &Transport::openFailed, &loop, &QEventLoop::quit);
        // The transport's own timer ends a connection's wait; this one only bounds ours.
        QTimer::singleShot(choice.connectTimeout + std::chrono::seconds(1), &loop, &QEventLoop::quit);
        transport.open();
        // open() may finish at once, opened or failed. Running the loop only while the state is
        // still Opening avoids waiting for a signal that has already been sent.
        if (transport.state() == Transport::State::Opening)
            loop.exec();
    }
    if (transport.isOpen())
        return {};
    // If our timer ran out first, the try is still running. Closing it stops that try once the
    // error is returned.
    if (transport.state() == Transport::State::Opening)
        transport.close();
    if (choice.target.onNetwork())
        return failure(QStringLiteral("cannot connect to %1 (host %2, port %3): %4")
                           .arg(choice.name, choice.target.host)
                           .arg(choice.target.tcpPort)
                           .arg(transport.why()));
    QString message = QStringLiteral("cannot open %1: %2").arg(choice.name, transport.why());
    // groupWithoutRights looks at the device and the system's reason. When it names a group,
    // advice on joining that group is added to the message.
    if (const auto group = groupWithoutRights(choice.device, transport.why()))
        message += QStringLiteral("\nThis user may not use the device: join the %1 group "
                                  "(sudo usermod -aG %1 $USER) and log in again.")
                       .arg(*group);
    return failure(message);
}

Reconnection::Reconnection(Transport& transport, QString name, QObject* parent)
    : QObject(parent), transport_(transport), name_(std::move(name)) {
    connect(&transport_, &Transport::lost, this, [this] {
        wait_ = kFirstWait;
        failedTries_ = 0;
        sinceTry_.start();
        emit note(QStringLiteral("%1 went away: %2; reconnecting").arg(name_, transport_.why()));
    });
    connect(&transport_, &Transport::opened, this, [this] {
        // opened and openFailed are ignored while wait_ is 0, so an open that did not follow a
        // loss produces no note.
        if (wait_.count() == 0)
            return;
        wait_ = std::chrono::milliseconds(0);
        emit note(QStringLiteral("reconnected to %1").arg(name_));
    });
    connect(&transport_, &Transport::openFailed, this, [this] {
        if (wait_.count() == 0)
            return;
        // Only the first failed try after a loss gives a note. failedTries_ goes back to 0 only
        // when the transport is lost.
        if (failedTries_++ == 0)
            emit note(QStringLiteral("cannot reconnect to %1: %2; trying again at most every %3 s")
                          .arg(name_, transport_.why())
                          .arg(kLongestWait.count() / 1000));
        // The wait doubles after each failed try: 1000, 2000, 4000, 8000, 16000 ms, then 30000,
        // because 32000 is capped.
        wait_ = std::min(wait_ * 2, kLongestWait);
        // The wait is counted from the failure, not from the start of the try.
        sinceTry_.start();
    });
}

bool Reconnection::ready() {
    if (transport_.isOpen())
        return true;
    if (transport_.state() == Transport::State::Opening)
        return false;
    // A closed transport with wait_ 0 was closed without a loss signal. It is tried at once, and
    // wait_ is set so that a later openFailed notes it and doubles the wait.
    if (wait_.count() == 0) // closed without a loss heard: try now
        wait_ = kFirstWait;
    else if (sinceTry_.isValid() && sinceTry_.elapsed() < wait_.count())
        return false;
    sinceTry_.start();
    transport_.open();
    // For a connection, open() returns while still Opening, so this gives false. A later call
    // gives true once it has opened.
    return transport_.isOpen();
}
