// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "module/temperature.h"

#include <QCommandLineParser>
#include <QLocale>
#include <cmath>
#include <cstdio>

namespace {

// The text QCommandLineParser shows under the usage line for --help, passed through
// QString::fromUtf8; nothing parses it, so a change in what the simulator answers or how it times
// replies must be carried into these words by hand.
const char* const kDescription = R"(Plays KR7300D Modbus RTU temperature modules on a pseudo-terminal: one, or
several on one line (--address 1,7,12).

The first line on standard output is the device path of the terminal to open;
nothing else is written there. SIGINT, SIGTERM or SIGHUP end the simulator
(exit 0, the --link symlink removed).

Requests and replies (bytes in hex, "crc" = CRC-16/MODBUS, low byte first;
a = module address, FA = broadcast):
  read registers   a 03/04 00 s 00 n crc  ->  a fc 2n w1hi w1lo ... crc
                   (register r is sensor r+1: hundredths of a degree,
                   negatives as 65536+v, FFFF where no sensor or no reading;
                   s+n past 24: a 83/84 02 crc, n 0 or above 125: a 83/84 03 crc)
  identify         a 22 01 p 00 04 crc    ->  a 22 08 sn0..sn7 crc
                   (a new sensor is attached and its number stored at p)
  serial read      a 23 01 p 00 08 crc    ->  a 23 08 sn0..sn7 crc
  address read     FA 25 02 00 00 01 crc  ->  a 25 02 a crc
  address change   a 06 0B 00 00 b crc    ->  b 06 0B 00 00 b crc (b 0..249,
                   answered from b and at b from then on; else a 86 03 crc)
  sensor search    FA 25 05 01 00 02 crc 00 -> a 25 01 k crc (k sensors)
  serial write     a 22 0C p sn0..sn7 crc ->  a 22 08 sn0..sn7 crc (stored at p)
  other function   a fc x x x x crc       ->  a fc+80 01 crc
Requests for another address, with a bad CRC, or other requests on FA get no
reply. Garbage is skipped byte by byte; a silence of 3.5 characters (at least
5 ms) ends a partial frame.

Serial numbers: position p (0..255) starts with 28 p 6B 1D 4E 0A 00 c (with
--empty: FF FF FF FF FF FF FF FF, nothing stored yet), the k-th
sensor identified is 28 k 6B 1D 4E 0A 01 c (c: Dallas CRC8 of the seven bytes
before it). The i-th module of --address (from 0) has 0A+i in place of 0A, and
reads 10 degrees warmer per place by default.

Several modules: each hears every request and answers its own address. Where
more than one answers (the broadcasts FA 25, two at one address) the replies
collide: the wire carries their bytes ANDed together.

Timing: a reply starts after the request's own line time plus 3.5 characters
(plus --delay) and its bytes are paced at 10 bits per character.

Noise (--noise n): n random bytes a second on the tool's side of the line, evenly
spaced, at most one per character time (baud/10 a second: a line that is never
quiet). They stop from a request the modules answer until 3.5 characters after
its reply, so replies stay readable and only the silences around them fill up;
with --noise-over-replies they go on: a noise byte that meets a reply byte
collides with it (the bits ANDed), the others fall between the reply's bytes.
The modules hear every request whatever the noise.

A device server (--tcp PORT, --mbap PORT): instead of the terminal, the line is
behind a TCP port on 127.0.0.1 (never another address; PORT 0 takes a free
one), and the first line on standard output is its URL, tcp://127.0.0.1:PORT or
mbap://127.0.0.1:PORT. --tcp passes the RTU bytes as they are, paced at the
line's rate, to every connection (a transparent serial device server), up to 8
characters at once as its UART gathers them, the last as soon as the line falls
quiet. --mbap is a Modbus TCP gateway: a request's MBAP frame goes on the line
as an RTU frame, and the module's reply, once whole and with a good CRC, comes
back in an MBAP frame with the request's transaction id; where no good reply
came within --gateway-wait, exception 0B; for a unit id in --no-path, exception
0A at once. The reply's unit id is the request's (--gateway-unit echo, as most
gateways do), so the broadcasts' replies come back under FA and an address
change's under the old address; --gateway-unit module passes on the address
byte the module put on the line instead. Noise is a line's and does not pass a
gateway. Connections beyond --max-connections are closed as soon as they are
taken, as a device server at its limit does.)";

// Base-10 only, with both ends of [low, high] allowed; an empty entry such as the middle of "1,,2"
// fails toInt and gives nullopt, as does "250" when high is 249.
std::optional<int> intValue(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// The C locale makes "0.5" parse the same on any system locale; the negated range test also turns
// away NaN, since every comparison with NaN is false.
std::optional<double> shareValue(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

// Errors go to standard error under the program's name, because standard output must carry only
// the device path or URL line.
void complain(const QString& message) {
    std::fprintf(stderr, "kr7300d-sim: %s\n", qPrintable(message));
}

} // namespace

std::optional<std::vector<Hundredths>> parseTemperatures(const QString& text) {
    std::vector<Hundredths> values;
    for (const QString& entry : text.split(u',')) {
        const QString item = entry.trimmed();
        // "none", in any case, keeps a slot in the cycle as a sensor with no reading rather than
        // being dropped.
        if (item.compare(u"none", Qt::CaseInsensitive) == 0) {
            values.push_back(std::nullopt);
            continue;
        }
        bool ok = false;
        const double degrees = QLocale::c().toDouble(item, &ok);
        // isfinite keeps infinities and NaN out before they reach the rounding and the int
        // conversion.
        if (!ok || !std::isfinite(degrees))
            return std::nullopt;
        // Rounding comes before the range test, so "25.5" gives 2550 and "0.004" becomes 0 and is
        // accepted.
        const double hundredths = std::round(degrees * 100.0);
        // -0.01 would be 0xFFFF, which reads as "no reading": the words cannot carry it.
        if (hundredths < kLowestHundredths || hundredths > kHighestHundredths ||
            !temperatureWord(int(hundredths)))
            return std::nullopt;
        values.push_back(int(hundredths));
    }
    return values;
}

// Each failure prints its message and returns nullopt with *exitCode left at 2; --help returns
// nullopt with 0; only a full pass returns options, with 0. Modules are built from per-address
// values plus one shared ModuleConfig.
std::optional<SimOptions> parseOptions(const QStringList& arguments, int* exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help and exit.");
    parser.addOption(help);
    const QCommandLineOption address("address",
                                     "Module address, 0..249 (default 1); several, comma-separated, put "
                                     "that many modules on the line.",
                                     "n[,m,...]", "1");
    const QCommandLineOption sensors("sensors",
                                     "Attached sensors, 0..24 (default 8); registers past them read FFFF. "
                                     "One number for every module, or one per address.",
                                     "n[,m,...]", "8");
    const QCommandLineOption temps(
        "temps",
        "Temperatures in degrees, comma-separated, \"none\" for no reading; repeated "
        "over the attached sensors (default: sensor n reads 20.00 + n). "
        "Range -455.35..200.00, not -0.01.",
        "list");
    const QCommandLineOption drift("drift",
                                   "Temperatures wander by up to 0.03 degrees per read, at most 1 degree "
                                   "from their set value.");
    const QCommandLineOption empty("empty", "Every serial-number position starts erased (FF x 8), as in a "
                                            "module that has had none written.");
    const QCommandLineOption seed("seed", "Seed for drift and faults (default 1).", "n", "1");
    const QCommandLineOption baud("baud", "Line speed to emulate, 300..4000000 (default 19200).", "rate",
                                  "19200");
    const QCommandLineOption drop("drop", "Share 0..1 of replies not sent (default 0).", "p", "0");
    const QCommandLineOption corrupt("corrupt", "Share 0..1 of replies with one bit flipped (default 0).",
                                     "p", "0");
    const QCommandLineOption split("split", "Send each reply in 2 or 3 pieces with gaps of 5..10 characters "
                                            "(at least 2 ms).");
    const QCommandLineOption delay("delay", "Answer late by this many milliseconds, 0..60000 (default 0).",
                                   "ms", "0");
    const QCommandLineOption link("link", "Also make a symlink at this path to the device; removed on exit.",
                                  "path");
    const QCommandLineOption verbose("verbose", "Log every request and reply as hex on standard error.");
    const QCommandLineOption rateCheck(
        "rate-check", "Hear nothing while the tool's end of the terminal is set to another rate "
                      "than --baud, as a module at another rate hears only noise.");
    const QCommandLineOption noise("noise",
                                   "Random bytes on the line, 0..1000000 a second, at most one per "
                                   "character time (default 0); they pause while a reply is sent.",
                                   "n", "0");
    const QCommandLineOption noiseOverReplies(
        "noise-over-replies", "The noise goes on while replies are sent and spoils the bytes it meets.");
    const QCommandLineOption tcp("tcp", "Be a transparent device server (RTU over TCP) on 127.0.0.1:PORT.",
                                 "port");
    const QCommandLineOption mbap("mbap", "Be a Modbus TCP gateway on 127.0.0.1:PORT.", "port");
    const QCommandLineOption maxConnections(
        "max-connections", "Connections a device server takes at once, 1..16 (default 1).", "n", "1");
    const QCommandLineOption gatewayWait(
        "gateway-wait",
        "How long the gateway waits for a reply before exception 0B, 1..60000 ms (default 100).", "ms",
        "100");
    const QCommandLineOption noPath("no-path", "Unit ids the gateway answers with exception 0A.",
                                    "n[,m,...]");
    const QCommandLineOption gatewayUnit(
        "gateway-unit",
        "The unit id of the gateway's replies: the request's (echo, the default) or the address the module "
        "answered from (module).",
        "echo|module", "echo");
    parser.addOptions({address,    sensors,          temps, drift, empty,          seed,        baud,
                       drop,       corrupt,          split, delay, link,           verbose,     rateCheck,
                       noise,      noiseOverReplies, tcp,   mbap,  maxConnections, gatewayWait, noPath,
                       gatewayUnit});

    *exitCode = 2;
    // *exitCode is already 2 here, so every early return below except the help one ends as a usage
    // error.
    if (!parser.parse(arguments)) {
        complain(parser.errorText());
        return std::nullopt;
    }
    // Help is checked only after a successful parse, so an unknown option is reported even when
    // --help is also given.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = 0;
        return std::nullopt;
    }
    // The simulator takes no positional arguments; the first one found is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
        return std::nullopt;
    }

    SimOptions options;
    // Names the option by its first name and quotes the raw value; the nullopt it returns converts
    // into the caller's std::optional<SimOptions>.
    const auto bad = [&](const QCommandLineOption& option) {
        complain(QStringLiteral("bad value for --%1: %2").arg(option.names().first(), parser.value(option)));
        return std::nullopt;
    };
    QList<int> addresses;
    // Each address must be in 0..kHighestModuleAddress and appear once: "--address 1,7,1" is
    // rejected, since two entries would make the same module twice.
    for (const QString& item : parser.value(address).split(u',')) {
        const auto v = intValue(item, 0, kHighestModuleAddress);
        if (!v || addresses.contains(*v))
            return bad(address);
        addresses << *v;
    }
    QList<int> sensorCounts;
    for (const QString& item : parser.value(sensors).split(u',')) {
        // Counts run 0..kRegisterCount; 0 is allowed and leaves every register unattached.
        const auto v = intValue(item, 0, kRegisterCount);
        if (!v)
            return bad(sensors);
        sensorCounts << *v;
    }
    // Either one count for every module or exactly one per address: "--address 1,2,3 --sensors
    // 4,5" is rejected, while "--sensors 4" gives all three modules 4.
    if (sensorCounts.size() != 1 && sensorCounts.size() != addresses.size())
        return bad(sensors);
    ModuleConfig common;
    // When --temps is absent the list stays empty, which ModuleConfig takes as the default list.
    if (parser.isSet(temps)) {
        const auto list = parseTemperatures(parser.value(temps));
        if (!list)
            return bad(temps);
        common.temperatures = *list;
    }
    bool seedOk = false;
    // The seed is read before the module loop because each module's seed is derived from it.
    options.line.seed = parser.value(seed).toUInt(&seedOk, 10);
    if (!seedOk)
        return bad(seed);
    common.drift = parser.isSet(drift);
    common.emptyPositions = parser.isSet(empty);
    // Each module starts as a copy of the shared settings, so --temps, --drift and --empty hold
    // for all of them; only index, address, sensor count and seed differ.
    for (int i = 0; i < addresses.size(); ++i) {
        ModuleConfig module = common;
        module.index = i;
        module.address = quint8(addresses.at(i));
        // With a single count, value(i, first()) falls back to it for every index past 0.
        module.sensors = sensorCounts.value(i, sensorCounts.first());
        // Each module drifts on its own.
        module.seed = options.line.seed + quint32(i);
        options.modules.push_back(module);
    }
    if (const auto v = intValue(parser.value(baud), 300, 4000000))
        options.line.baud = *v;
    else
        return bad(baud);
    // drop and corrupt are shares from 0 to 1, not percentages: "--drop 5" is rejected.
    if (const auto v = shareValue(parser.value(drop)))
        options.line.drop = *v;
    else
        return bad(drop);
    if (const auto v = shareValue(parser.value(corrupt)))
        options.line.corrupt = *v;
    else
        return bad(corrupt);
    if (const auto v = intValue(parser.value(delay), 0, 60000))
        options.line.delayMs = *v;
    else
        return bad(delay);
    // The upper limit only bounds the option; the help text says bytes are at most one per
    // character time.
    if (const auto v = intValue(parser.value(noise), 0, 1000000))
        options.line.noiseRate = *v;
    else
        return bad(noise);
    options.line.noiseOverReplies = parser.isSet(noiseOverReplies);
    options.line.split = parser.isSet(split);
    options.line.verbose = parser.isSet(verbose);
    options.line.rateCheck = parser.isSet(rateCheck);
    // Rejecting both together here means the loop below sets the network kind at most once.
    if (parser.isSet(tcp) && parser.isSet(mbap)) {
        complain(QStringLiteral("--tcp and --mbap exclude each other"));
        return std::nullopt;
    }
    // Only the option given sets kind and port; with neither, network.kind stays None. Port 0
    // passes the range and asks for a free port.
    for (const auto& [option, kind] : {std::pair{&tcp, NetworkConfig::Kind::RtuOverTcp},
                                       std::pair{&mbap, NetworkConfig::Kind::ModbusTcp}}) {
        if (!parser.isSet(*option))
            continue;
        const auto v = intValue(parser.value(*option), 0, 65535);
        if (!v)
            return bad(*option);
        options.network.kind = kind;
        options.network.port = *v;
    }
    // These two are checked even without --tcp or --mbap, so a bad value fails although no device
    // server would use it.
    if (const auto v = intValue(parser.value(maxConnections), 1, 16))
        options.network.maxConnections = *v;
    else
        return bad(maxConnections);
    if (const auto v = intValue(parser.value(gatewayWait), 1, 60000))
        options.network.gatewayWaitMs = *v;
    else
        return bad(gatewayWait);
    // Unit ids are bytes, 0..255, wider than module addresses; duplicates are kept as given.
    if (parser.isSet(noPath))
        for (const QString& item : parser.value(noPath).split(u',')) {
            const auto v = intValue(item, 0, 255);
            if (!v)
                return bad(noPath);
            options.network.noPath << *v;
        }
    // Only "module" and "echo" are accepted; the default "echo" leaves unitFromModule false.
    if (const QString unit = parser.value(gatewayUnit); unit == u"module")
        options.network.unitFromModule = true;
    else if (unit != u"echo")
        return bad(gatewayUnit);
    // Without --link the value is empty; "--link=" sets the option with an empty path and is
    // rejected.
    options.link = parser.value(link);
    if (parser.isSet(link) && options.link.isEmpty())
        return bad(link);
    *exitCode = 0;
    return options;
}
