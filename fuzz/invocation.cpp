// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d's arguments: any command line gives either an invocation whose every value lies in
// its range, or a text to print (help, or a usage error) and no invocation.

#include "cli/invocation.h"
#include "module/protocol.h"
#include "module/serial_number_list.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <tuple>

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
    "--first",     "--force",   "-p",       "-b",        "-a",        "-c",           "-r",
    "-l",          "-c24",      "-a1,2",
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

// Each value within what the frames and tables it goes into can take.
void checkInvocation(const Invocation& invocation) {
    const Command command = invocation.command;
    for (const int address : invocation.addresses)
        require(within(address, 1, kHighestModuleAddress));
    require(command == Command::Read || invocation.addresses.size() <= 1);
    if (invocation.baud)
        require(*invocation.baud > 0);
    for (const int rate : invocation.scanRates)
        require(rate > 0);
    if (invocation.timeoutMs)
        require(*invocation.timeoutMs > 0);
    require(invocation.retries >= 0);
    switch (command) {
    case Command::Scan:
        require(within(invocation.scanFrom, 1, kHighestModuleAddress));
        require(within(invocation.scanTo, invocation.scanFrom, kHighestModuleAddress));
        break;
    case Command::Read:
        require(!invocation.addresses.isEmpty());
        require(within(invocation.firstSensor, 1, kRegisterCount));
        require(within(invocation.registers, 1, kRegisterCount - invocation.firstSensor + 1));
        require(!(invocation.polls && invocation.forMs));
        require(!invocation.polls || *invocation.polls >= 1);
        require(!invocation.forMs || *invocation.forMs >= 1);
        require(invocation.everyMs >= 0);
        break;
    case Command::Address:
        if (invocation.newAddress)
            require(within(*invocation.newAddress, 1, kHighestModuleAddress));
        break;
    case Command::Identify:
        require(within(invocation.position, 1, 255)); // one frame byte
        break;
    case Command::Count:
        break;
    case Command::SerialsRead:
        require(within(invocation.serialCount, 1, int(std::tuple_size_v<SnTableArray>) - 1));
        break;
    case Command::SerialsWrite: {
        require(!invocation.listFile.isEmpty());
        const int lastEntry = int(std::tuple_size_v<SnFileLinesArray>) - 1;
        for (const std::optional<int>& entry : {invocation.fromEntry, invocation.toEntry})
            require(!entry || within(*entry, 1, lastEntry));
        if (invocation.fromEntry && invocation.toEntry)
            require(*invocation.fromEntry <= *invocation.toEntry);
        break;
    }
    case Command::Monitor: // its file is read and checked on its own, line by line
        break;
    }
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
