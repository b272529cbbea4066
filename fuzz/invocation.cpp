// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d's arguments: any command line gives either an invocation whose every value lies in
// its range, or a text to print (help, or a usage error) and no invocation.

#include "cli/invocation.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool within(int value, int low, int high) {
    return value >= low && value <= high;
}

// Words the command line knows, so that the fuzzer need not spell them: an argument of two
// bytes, \x01 and an index, stands for one of them.
const char* const kWords[] = {
    "scan",        "read",      "address",  "identify",  "count",     "serials",      "write",
    "help",        "--port",    "--baud",   "--address", "--timeout", "--retries",    "--help",
    "-h",          "--version", "--manual", "--from",    "--to",      "--count",      "--polls",
    "--for",       "--every",   "--format", "--set",     "--out",     "--",           "-",
    "all",         "table",     "csv",      "json",      "COM1",      "/dev/ttyUSB0", "9600",
    "19200,38400", "1",         "249",      "250",       "0",         "24",           "64",
    "128",         "255",       "60000",    "100000000", "3600000",   "4000000",      "30s",
    "500ms",       "1.5m",      "2h",       "1e3s",      "--port=",   "--baud=all",   "1,2,1",
};

// Arguments are the input's pieces between NUL bytes, each read as UTF-8 (as the system hands
// them over in a UTF-8 locale).
QStringList argumentsOf(const uint8_t* data, size_t size) {
    QStringList arguments;
    const char* const bytes = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0)
            continue;
        const size_t length = i - start;
        if (length == 2 && data[start] == 1)
            arguments << QString::fromLatin1(kWords[data[start + 1] % std::size(kWords)]);
        else
            arguments << QString::fromUtf8(bytes + start, qsizetype(length));
        start = i + 1;
    }
    return arguments;
}

void checkInvocation(const Invocation& invocation) {
    require(!invocation.addresses.isEmpty());
    for (const int address : invocation.addresses)
        require(within(address, kLowestAddress, kHighestAddress));
    if (invocation.command != Command::Read)
        require(invocation.addresses.size() == 1);
    if (invocation.baud)
        require(within(*invocation.baud, kLowestRate, kHighestRate));
    for (const int rate : invocation.scanRates)
        require(within(rate, kLowestRate, kHighestRate));
    if (invocation.timeoutMs)
        require(within(*invocation.timeoutMs, 1, 60000));
    require(within(invocation.retries, 0, 10));
    require(within(invocation.scanFrom, kLowestAddress, kHighestAddress));
    require(within(invocation.scanTo, kLowestAddress, kHighestAddress));
    require(invocation.scanFrom <= invocation.scanTo);
    require(within(invocation.registers, 1, kHighestRegisters));
    require(!(invocation.polls && invocation.forMs));
    if (invocation.polls)
        require(*invocation.polls >= 1);
    if (invocation.forMs)
        require(*invocation.forMs >= 1);
    require(invocation.everyMs >= 0);
    if (invocation.newAddress)
        require(within(*invocation.newAddress, kLowestAddress, kHighestAddress));
    require(within(invocation.position, 1, kHighestPosition));
    require(within(invocation.serialCount, 1, kHighestSerials));
    if (invocation.fromEntry && invocation.toEntry)
        require(*invocation.fromEntry <= *invocation.toEntry);
    for (const std::optional<int>& entry : {invocation.fromEntry, invocation.toEntry})
        if (entry)
            require(*entry >= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList arguments = argumentsOf(data, size);
    const ParsedArguments parsed = parseInvocation(arguments);
    if (parsed.invocation) {
        require(parsed.status == ExitStatus::Ok);
        checkInvocation(*parsed.invocation);
        (void)commandName(parsed.invocation->command);
    } else {
        // Help or version on standard output, or what was wrong on standard error: never silence.
        require(!parsed.text.isEmpty());
        require(parsed.status == ExitStatus::Ok || parsed.status == ExitStatus::Usage);
    }
    return 0;
}
