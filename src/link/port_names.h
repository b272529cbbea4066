// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "module/outcome.h"

// What a port text names: a serial device, or a device server on the network.
enum class PortKind {
    Device,     // "/dev/ttyUSB0", "COM3": a serial port of this machine
    RtuOverTcp, // "tcp://HOST:PORT": a transparent device server passing the RTU bytes as they are
    ModbusTcp,  // "mbap://HOST:PORT": a Modbus TCP gateway (header, no CRC, unit id = address)
};

struct PortTarget {
    PortKind kind = PortKind::Device;
    QString device;      // with PortKind::Device: the name as given
    QString host;        // a name, an IPv4 address, or an IPv6 address without its brackets
    quint16 tcpPort = 0; // 1 to 65535
    bool onNetwork() const { return kind != PortKind::Device; }
    // As written back: the device, or "tcp://HOST:PORT" with an IPv6 host in brackets.
    QString text() const;
    bool operator==(const PortTarget&) const = default;
};

// "tcp://HOST:PORT" and "mbap://HOST:PORT" (the scheme in any case; HOST a name, an IPv4
// address or a bracketed IPv6 address; nothing after the port), else a device by name. Any
// other "scheme://" is refused rather than opened as a file of that name. The reason names the
// text and what is wrong with it.
Outcome<PortTarget> parsePortTarget(const QString& text);

// Port numbers the engineer may choose: COM1 to COM16.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 16;

// Port number -> device, as given on the command line or in the mapping file.
using PortMap = QMap<int, QString>;

// Where a port's device comes from, strongest first: --port for this run, the variable
// KR7300_COMn, the mapping file, else the platform's own name.
enum class PortSource { CommandLine, Environment, MappingFile, Default };

struct PortDevice {
    QString device;
    PortSource source = PortSource::Default;
};

// The device behind port number n. On Windows the default is "COMn" itself; elsewhere
// /dev/ttyS(n-1).
PortDevice resolvePort(int portNumber);
QString portDevice(int portNumber);

// The mappings of this run; each call replaces the earlier ones of its kind.
void setCommandLinePorts(const PortMap& ports);
void setMappingFilePorts(const PortMap& ports, const QString& file);
// The mapping file whose entries are in effect (empty when none was read).
QString mappingFileInEffect();

// "COM4=/dev/ttyUSB0", "COM5=tcp://10.0.0.7:4001" (the port's name in any case, blanks around
// either side allowed); a device server's address must parse (parsePortTarget).
std::optional<std::pair<int, QString>> parsePortMapping(const QString& text);

// The mapping file: one "COMn=DEVICE" or "COMn=tcp://HOST:PORT" a line; blank lines and lines starting with
// '#' are skipped, and so is any other line that is no mapping (each named in `problems`). A later line for
// the same port wins. A missing file maps nothing, and so does one that is no regular file (a named pipe, a
// device).
PortMap readPortMapFile(const QString& path, QStringList* problems = nullptr);

// Reads the mapping file at `path` and puts its mappings in effect; each line skipped is logged.
void usePortMapFile(const QString& path);

// Serial devices present on this machine, each with the names that lead to it from
// `byIdDirectory` (/dev/serial/by-id on Linux, where udev names adapters by maker and serial).
// Reading the system's list takes tens of milliseconds: read it once and ask the result.
struct SerialDevicePresent {
    QString device;
    QString portName; // the system's short name (ttyUSB0, COM3); empty for a by-id name alone
    QStringList byIdNames;
};
QList<SerialDevicePresent>
serialDevicesPresent(const QString& byIdDirectory = QStringLiteral("/dev/serial/by-id"));

// Whether a device name leads to something present: a file, or a port that `present` lists.
bool deviceExists(const QString& device, const QList<SerialDevicePresent>& present);

// The group a user must join to open `device`, when the device is there but this user may not
// read and write it, or the system's reason for a failed open says so: the usual case of a user
// outside the group that owns serial devices (dialout on Debian). nullopt when rights are not
// the problem.
std::optional<QString> groupWithoutRights(const QString& device, const QString& reason);
