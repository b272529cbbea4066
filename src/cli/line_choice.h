// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "link/connect_timeout.h"
#include "link/port_names.h"
#include "module/outcome.h"
#include "settings/settings_places.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class Transport;

// The port and rate a run uses: from --port and --baud, or else from the window's comm.set,
// with COMn leading where the window's port mapping leads.
struct LineChoice {
    int portNumber = 0; // what a serial link is set to
    QString device;     // where it leads: a device, or a device server's URL
    PortTarget target;  // the same, read
    QString name;       // as the user knows it: "COM4 (/dev/ttyUSB0)", "/dev/ttyUSB0", "tcp://10.0.0.7:4001"
    int rate = 9600;    // the line's; a device server's serial side
    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
    bool mapped = false; // a device by name, reached through this run's mapping at portNumber
};

// Reads the mapping file and comm.set where the window reads them (`places`), and puts the
// mapping in effect for this process. Without a choice, or with a device server's address
// that is none, the usage error.
Outcome<LineChoice> chooseLine(const Invocation& invocation, const SettingsPlaces& places);

// A port as typed, COMn, a device or a device server's URL, at `rate`. A device is reached
// through port number `deviceSlot` of this run's mapping (`mapped`), which the caller puts in
// effect with setCommandLinePorts: several lines open side by side each take a slot of their own.
Outcome<LineChoice> choosePort(const QString& port, int rate, int deviceSlot);

// The transport the choice leads to, not yet open.
std::unique_ptr<Transport> makeLineTransport(const LineChoice& choice);

// Opens the transport at `rate`, waiting for a connection at most the choice's connect timeout
// (command-line programs only: it runs a local event loop). On failure, the message to print:
// the port or host and port, the system's reason, and for a permission problem the group to join.
Outcome<void> openLine(Transport& transport, const LineChoice& choice, int rate);

// Reopening a transport that was lost, as a long run does on its next poll: at most one try per
// wait, the wait doubling from one second up to kLongestWait after each failed try. Says what
// happens once each: the loss, the first failed try, the return.
class Reconnection : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{30000};

    Reconnection(Transport& transport, QString name, QObject* parent = nullptr);
    // Whether the transport is open; if not and its wait is over, starts a try (open() then
    // returns at once for a connection; a serial port's try has ended).
    bool ready();
    std::chrono::milliseconds currentWait() const { return wait_; }

signals:
    // One line for people: "reconnected to tcp://...", "cannot reconnect ...".
    void note(const QString& text);

private:
    Transport& transport_;
    QString name_;
    std::chrono::milliseconds wait_{0};
    QElapsedTimer sinceTry_;
    int failedTries_ = 0;
};
