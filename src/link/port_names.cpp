// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port_names.h"

#include "link/serial_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace {

struct Mappings {
    PortMap commandLine;
    PortMap file;
    QString filePath;
};

Mappings& mappings() {
    static Mappings instance;
    return instance;
}

QString defaultDevice(int portNumber) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

} // namespace

PortDevice resolvePort(int portNumber) {
    const Mappings& m = mappings();
    if (const auto it = m.commandLine.constFind(portNumber); it != m.commandLine.cend())
        return {*it, PortSource::CommandLine};
    const QString variable = qEnvironmentVariable(qPrintable(QStringLiteral("KR7300_COM%1").arg(portNumber)));
    if (!variable.isEmpty())
        return {variable, PortSource::Environment};
    if (const auto it = m.file.constFind(portNumber); it != m.file.cend())
        return {*it, PortSource::MappingFile};
    return {defaultDevice(portNumber), PortSource::Default};
}

QString portDevice(int portNumber) {
    return resolvePort(portNumber).device;
}

void setCommandLinePorts(const PortMap& ports) {
    mappings().commandLine = ports;
}

void setMappingFilePorts(const PortMap& ports, const QString& file) {
    mappings().file = ports;
    mappings().filePath = file;
}

QString mappingFileInEffect() {
    return mappings().filePath;
}

std::optional<std::pair<int, QString>> parsePortMapping(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*COM(\\d{1,2})\\s*=\\s*(.*?)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(1).toInt();
    const QString device = match.captured(2);
    if (port < kFirstPort || port > kLastPort || device.isEmpty())
        return std::nullopt;
    return std::pair{port, device};
}

PortMap readPortMapFile(const QString& path, QStringList* problems) {
    PortMap ports;
    // Only a regular file: opening a named pipe waits for a writer, a device may never end.
    if (!QFileInfo(path).isFile())
        return ports;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ports;
    // Sixteen short lines; a huge file is no mapping file.
    constexpr qint64 kMaxBytes = 64 * 1024;
    const QStringList lines = QString::fromUtf8(file.read(kMaxBytes)).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (const auto mapping = parsePortMapping(line))
            ports.insert(mapping->first, mapping->second);
        else if (problems)
            *problems << QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(line);
    }
    return ports;
}

void usePortMapFile(const QString& path) {
    QStringList problems;
    setMappingFilePorts(readPortMapFile(path, &problems), QFileInfo(path).isFile() ? path : QString());
    for (const QString& problem : problems)
        qCWarning(lcLink, "not a port mapping (COMn=DEVICE), skipped: %s", qPrintable(problem));
}

QList<SerialDevicePresent> serialDevicesPresent(const QString& byIdDirectory) {
    QList<SerialDevicePresent> devices;
    auto entryFor = [&devices](const QString& device) -> SerialDevicePresent& {
        for (SerialDevicePresent& present : devices)
            if (present.device == device)
                return present;
        devices.append({device, {}, {}});
        return devices.last();
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        entryFor(info.systemLocation()).portName = info.portName();
    // Adapters named by maker and serial number: the names that stay put across reboots.
    const QFileInfoList links =
        QDir(byIdDirectory).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            entryFor(target).byIdNames << link.absoluteFilePath();
    }
    return devices;
}

bool deviceExists(const QString& device, const QList<SerialDevicePresent>& present) {
    if (QFileInfo::exists(device))
        return true;
    return std::any_of(present.cbegin(), present.cend(), [&device](const SerialDevicePresent& listed) {
        return listed.device == device || (!listed.portName.isEmpty() && listed.portName == device);
    });
}

std::optional<QString> groupWithoutRights(const QString& device, const QString& reason) {
    const QFileInfo info(device);
    const bool noRights = info.exists() && !(info.isReadable() && info.isWritable());
    if (!noRights && !reason.contains(QStringLiteral("Permission denied"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString group = info.exists() ? info.group() : QString();
    return group.isEmpty() || group == QStringLiteral("root") ? QStringLiteral("dialout") : group;
}
