// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port_names.h"

#include "link/serial_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace {

// The mappings of this run: the --port map, and the mapping file's map with its path. resolvePort
// reads them, and the setters replace each one whole.
struct Mappings {
    PortMap commandLine;
    PortMap file;
    QString filePath;
};

// A function-local static, built on first use, so resolvePort works before any setter has run.
Mappings& mappings() {
    static Mappings instance;
    return instance;
}

// The name a port has without any mapping, e.g. port 1 is /dev/ttyS0 outside Windows.
QString defaultDevice(int portNumber) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

// Compared with the scheme after it is lowercased, and written back as is by PortTarget::text.
constexpr QLatin1StringView kRtuOverTcpScheme("tcp");
constexpr QLatin1StringView kModbusTcpScheme("mbap");

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Four decimal numbers 0 to 255 without leading zeros: the one spelling of an IPv4 address
// (the resolver would read "010" as octal and "10.1" as 10.0.0.1).
bool isIpv4Address(QStringView host) {
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) {
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.cbegin(), part.cend(), isAsciiDigit))
            return false;
        return (part.size() == 1 || part.front() != u'0') && part.toInt() <= 255;
    });
}

// Labels of letters, digits, '-' and '_' up to 63 long, none starting or ending with '-';
// a name whose last label is all digits is an address or nothing.
bool isHostName(QStringView host) {
    // 253 characters is the longest a host name may be.
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QList<QStringView> labels = host.split(u'.');
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label)
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_')
                return false;
    }
    return !std::all_of(labels.back().cbegin(), labels.back().cend(), isAsciiDigit);
}

} // namespace

QString PortTarget::text() const {
    if (kind == PortKind::Device)
        return device;
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3")
        .arg(kind == PortKind::RtuOverTcp ? kRtuOverTcpScheme : kModbusTcpScheme, shownHost)
        .arg(tcpPort);
}

Outcome<PortTarget> parsePortTarget(const QString& text) {
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch scheme = schemePattern.match(text);
    if (!scheme.hasMatch())
        return PortTarget{PortKind::Device, text, {}, 0};
    const QString name = scheme.captured(1).toLower();
    PortTarget target;
    if (name == kRtuOverTcpScheme)
        target.kind = PortKind::RtuOverTcp;
    else if (name == kModbusTcpScheme)
        target.kind = PortKind::ModbusTcp;
    else
        return failure(QStringLiteral("%1: a device server is named tcp://HOST:PORT (RTU over TCP) or "
                                      "mbap://HOST:PORT (Modbus TCP)")
                           .arg(text));
    const QString rest = scheme.captured(2);
    const auto refuse = [&text](const QString& what) { return failure(text + QStringLiteral(": ") + what); };
    QString host;
    QString port;
    // In bracket form ':' must follow ']' at once: "[fe80::1]:4001" gives close 8, host "fe80::1",
    // port "4001".
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return refuse(QStringLiteral("the IPv6 address has no closing ']'"));
        host = rest.mid(1, close - 1);
        if (rest.mid(close + 1, 1) != u":")
            return refuse(QStringLiteral("no port: write HOST:PORT, e.g. [fe80::1]:4001"));
        port = rest.mid(close + 2);
        const QHostAddress address(host);
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(QStringLiteral("not an IPv6 address: %1").arg(host));
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return refuse(QStringLiteral("no port: write HOST:PORT, e.g. 10.0.0.7:4001"));
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(u':'))
            return refuse(
                QStringLiteral("an IPv6 address goes in brackets, e.g. %1://[fe80::1]:4001").arg(name));
        if (host.isEmpty())
            return refuse(QStringLiteral("no host"));
        if (!isIpv4Address(host) && !isHostName(host))
            return refuse(QStringLiteral("not a host name or address: %1").arg(host));
    }
    // At most five digits, so toInt cannot overflow. "0", "65536" and "+1" are refused, while
    // "04001" is read as 4001.
    if (port.isEmpty() || port.size() > 5 || !std::all_of(port.cbegin(), port.cend(), isAsciiDigit) ||
        port.toInt() < 1 || port.toInt() > 65535)
        return refuse(QStringLiteral("the port must be a number from 1 to 65535"));
    target.host = host;
    // The range check above keeps this cast exact.
    target.tcpPort = quint16(port.toInt());
    return target;
}

// Strongest source first. An environment variable set to an empty string counts as unset, and the
// mapping file is consulted next.
PortDevice resolvePort(int portNumber) {
    const Mappings& m = mappings();
    if (const auto it = m.commandLine.constFind(portNumber); it != m.commandLine.cend())
        return {*it, PortSource::CommandLine};
    // For example, port 4 reads KR7300_COM4.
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
    if (port < kFirstPort || port > kLastPort || device.isEmpty() || !parsePortTarget(device))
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
    // Anything past the first 64 KiB is not read. Lines are reported with 1-based numbers, as
    // path:line:text.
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
    // The path is kept only when it names a regular file, so mappingFileInEffect is empty for a
    // missing one.
    setMappingFilePorts(readPortMapFile(path, &problems), QFileInfo(path).isFile() ? path : QString());
    for (const QString& problem : problems)
        qCWarning(lcLink, "not a port mapping (COMn=DEVICE or COMn=tcp://HOST:PORT), skipped: %s",
                  qPrintable(problem));
}

// Merges the system's port list with the by-id links into one entry per device. entryFor finds an
// entry by device, or appends one. A link whose target cannot be resolved gives an empty canonical
// path and is skipped. Links are taken in name order.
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

// A file is enough. Otherwise a listed device or short name also counts, e.g. "COM3", which is no
// file.
bool deviceExists(const QString& device, const QList<SerialDevicePresent>& present) {
    if (QFileInfo::exists(device))
        return true;
    return std::any_of(present.cbegin(), present.cend(), [&device](const SerialDevicePresent& listed) {
        return listed.device == device || (!listed.portName.isEmpty() && listed.portName == device);
    });
}

// Gives a group when the device exists but is not both readable and writable by this user, or when
// the reason says "Permission denied". The device's own group is given, e.g. "uucp", unless that
// group is empty or root; then "dialout" is given.
std::optional<QString> groupWithoutRights(const QString& device, const QString& reason) {
    const QFileInfo info(device);
    const bool noRights = info.exists() && !(info.isReadable() && info.isWritable());
    if (!noRights && !reason.contains(QStringLiteral("Permission denied"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString group = info.exists() ? info.group() : QString();
    return group.isEmpty() || group == QStringLiteral("root") ? QStringLiteral("dialout") : group;
}
