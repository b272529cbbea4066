// SPDX-License-Identifier: GPL-3.0-or-later
// ports.map, and a mapping given on the window's command line: any content maps only the
// ports the engineer may choose, each to a device named without blanks around it that reads
// back as the same mapping; each line skipped is named by the file and its place.

#include "input_file.h"
#include "link/port_names.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// What an editor leaves around a value: spaces, tabs, a carriage return.
bool isBlank(QChar c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

void checkMapping(int port, const QString& device) {
    require(port >= kFirstPort && port <= kLastPort);
    require(!device.isEmpty() && !isBlank(device.front()) && !isBlank(device.back()));
    // Written out as a line of the file, it reads back the same.
    const auto back = parsePortMapping(QStringLiteral("COM%1=%2").arg(port).arg(device));
    require(back && back->first == port && back->second == device);
    // A device server's address reads back as itself.
    const Outcome<PortTarget> target = parsePortTarget(device);
    require(target.ok());
    if (target->onNetwork()) {
        const Outcome<PortTarget> again = parsePortTarget(target->text());
        require(again.ok() && *again == *target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input(QStringLiteral("ports.map"));
    const QString& path = input.write(data, size);
    QStringList problems;
    const PortMap ports = readPortMapFile(path, &problems);
    require(ports.size() <= kLastPort - kFirstPort + 1);
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        checkMapping(it.key(), it.value());
    for (const QString& problem : problems)
        require(problem.startsWith(path + QLatin1Char(':')));

    // The whole input as one --port value of the window.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto mapping = parsePortMapping(text))
        checkMapping(mapping->first, mapping->second);
    return 0;
}
