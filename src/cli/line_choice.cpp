// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/line_choice.h"

#include "link/port_names.h"
#include "link/serial_link.h"
#include "settings/comm_settings_file.h"

namespace {
constexpr int kDefaultRate = 9600; // as the window, when nothing is saved
constexpr int kDevicePort = 1;     // the link's port number for a device given by name

// "COM4", "com4": the port number; nullopt for anything else (a device name).
std::optional<int> comPortNumber(const QString& text) {
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || text.size() < 4 || text.size() > 5)
        return std::nullopt;
    int number = 0;
    for (QChar c : text.mid(3)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}
} // namespace

Outcome<LineChoice> choosePort(const QString& port, int rate, int deviceSlot) {
    LineChoice choice;
    choice.rate = rate;
    if (const auto number = comPortNumber(port)) {
        if (*number < kFirstPort || *number > kLastPort)
            return failure(
                QStringLiteral("%1: COMn takes n from %2 to %3").arg(port).arg(kFirstPort).arg(kLastPort));
        choice.portNumber = *number;
        choice.device = portDevice(choice.portNumber);
        choice.name = QStringLiteral("COM%1 (%2)").arg(choice.portNumber).arg(choice.device);
        return choice;
    }
    choice.portNumber = deviceSlot;
    choice.device = port;
    choice.name = port;
    choice.mapped = true;
    return choice;
}

Outcome<LineChoice> chooseLine(const Invocation& invocation, const SettingsPlaces& places) {
    usePortMapFile(places.readPath(kPortMapFile));
    const QString settingsFile = places.readPath(kCommSetFile);
    const CommSettings saved = readCommSettings(settingsFile);

    const int rate = invocation.baud.value_or(saved.rate > 0 ? saved.rate : kDefaultRate);
    if (!invocation.port.isEmpty()) {
        Outcome<LineChoice> choice = choosePort(invocation.port, rate, kDevicePort);
        if (!choice)
            return failure(QStringLiteral("--port ") + choice.why());
        if (choice->mapped)
            setCommandLinePorts({{kDevicePort, choice->device}});
        return choice;
    }
    if (saved.port <= 0)
        return failure(QStringLiteral("no port given and none saved in %1; give --port COMn or a device, "
                                      "e.g. --port /dev/ttyUSB0")
                           .arg(settingsFile));
    return choosePort(QStringLiteral("COM%1").arg(saved.port), rate, kDevicePort);
}

Outcome<void> openLine(SerialLink& link, const LineChoice& choice, int rate) {
    if (link.portOpen())
        link.setPortOpen(false);
    link.setCommPort(qint16(choice.portNumber));
    if (!link.setSettings(settingsText(rate)))
        return failure(QStringLiteral("%1 refuses %2 baud").arg(choice.name).arg(rate));
    if (link.setPortOpen(true))
        return {};
    QString message = QStringLiteral("cannot open %1: %2").arg(choice.name, link.errorText());
    if (const auto group = groupWithoutRights(choice.device, link.errorText()))
        message += QStringLiteral("\nThis user may not use the device: join the %1 group "
                                  "(sudo usermod -aG %1 $USER) and log in again.")
                       .arg(*group);
    return failure(message);
}
