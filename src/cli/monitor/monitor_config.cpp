// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/monitor_config.h"

#include "cli/monitor/ini_file.h"
#include "cli/option_table.h"
#include "link/port_names.h"
#include "module/protocol.h"
#include "settings/whole_file.h"

#include <QFileInfo>
#include <QSysInfo>
#include <functional>
#include <set>

namespace {

// Reads the monitor's INI configuration into a MonitorConfig. The whole file is read under a size
// bound and refused if other users may read or write it. It is then parsed into sections, and each
// entry of [broker] and of every [line NAME] is checked and applied through a table of key rules
// that also supplies the help text. After the sections, defaults that depend on other keys are
// filled in, cross-key rules are checked, relative file paths are resolved against the
// configuration's folder, and the password is read from its file. Each mistake keeps its INI line
// and key where known, and readMonitorConfig joins them into one message.
constexpr int kLowestRate = 300;
// With kLowestRate, the bounds of the baud key.
constexpr int kHighestRate = 4000000;
// The bound passed to readWholeFile for the password file; only its first line is used.
constexpr qint64 kMaxPasswordFileBytes = 1024;

// What a key's value is checked as; nullopt when good, else why not.
template <typename Config>
struct KeyRule {
    QString key;
    QString help;
    // Checks the text and writes it into the config only when it is good, so a refused value
    // leaves the config as it was.
    std::function<std::optional<QString>(Config&, const QString&)> take;
};

// A bounded number kind is assumed to yield an int in the variant; any text readValue rejects, out
// of range included, gives nullopt.
std::optional<int> numberIn(const QString& text, int low, int high) {
    const auto value = readValue(ValueSpec{.kind = ValueKind::Number, .low = low, .high = high}, text);
    return value ? std::optional<int>(std::get<int>(*value)) : std::nullopt;
}

// A number rule: the value must be a whole number in low..high.
template <typename Config>
KeyRule<Config> numberKey(const QString& key, int low, int high, const QString& help,
                          std::function<void(Config&, int)> set) {
    // "What it is: 1..9 (default 3)": the range before the default.
    const qsizetype defaults = help.indexOf(QLatin1String(" (default"));
    // The range goes before " (default": "Line speed (default 9600)" with 300..4000000 becomes
    // "Line speed: 300..4000000 (default 9600)"; help without a default just gets the range
    // appended.
    const QString range = QStringLiteral(": %1..%2").arg(low).arg(high);
    return {key, defaults < 0 ? help + range : help.left(defaults) + range + help.mid(defaults),
            [low, high, set](Config& config, const QString& text) -> std::optional<QString> {
                // The check happens here, at take time, so the range in the error message is
                // always the same one the help shows.
                const auto value = numberIn(text, low, high);
                if (!value)
                    return QStringLiteral("'%1' is no whole number in %2..%3").arg(text).arg(low).arg(high);
                set(config, *value);
                return std::nullopt;
            }};
}

// A free-text rule: any non-empty value is taken as it stands, with no further check.
template <typename Config>
KeyRule<Config> textKey(const QString& key, const QString& help,
                        std::function<void(Config&, const QString&)> set) {
    return {key, help, [set](Config& config, const QString& text) -> std::optional<QString> {
                if (text.isEmpty())
                    return QStringLiteral("empty");
                set(config, text);
                return std::nullopt;
            }};
}

// A topic level or levels: no wildcard, nothing MQTT would read as one; `levels` allows '/'.
std::optional<QString> topicMistake(const QString& text, bool levels) {
    // The empty test comes first: every later test is about characters present, so it would pass
    // "" otherwise.
    if (text.isEmpty())
        return QStringLiteral("empty");
    for (QChar c : text) {
        if (c == u'+' || c == u'#')
            return QStringLiteral("'%1' holds %2, an MQTT wildcard").arg(text, c);
        if (c == u'/' && !levels)
            return QStringLiteral("'%1' holds '/', which would make it two topic levels").arg(text);
        // Control characters are C0 (below 0x20) and DEL; other Unicode passes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("'%1' holds a control character").arg(text);
    }
    // Only multi-level text can have an empty level: "a//b", "/a" and "a/" are refused, while
    // "plant/hall" passes.
    if (levels && (text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QLatin1String("//"))))
        return QStringLiteral("'%1' has an empty topic level").arg(text);
    // Checked on the whole text, so with levels only the first level is held to it: "$SYS" is
    // refused, "a/$b" is not.
    if (text.startsWith(u'$'))
        return QStringLiteral("'%1' starts with '$', which brokers keep for themselves").arg(text);
    return std::nullopt;
}

// "1-4,9" -> 1,2,3,4,9; each address once.
Outcome<QList<int>> addressList(const QString& text) {
    // Addresses keep the order given, ranges expanded in place: "9,1-3" gives 9,1,2,3.
    QList<int> addresses;
    for (const QString& raw : text.split(u',')) {
        const QString item = raw.trimmed();
        const qsizetype dash = item.indexOf(u'-');
        // Without a dash, `to` is `from`, so "9" is the range 9..9; spaces around the dash are
        // trimmed, so "3 - 5" reads as 3..5.
        const auto from = numberIn(dash < 0 ? item : item.left(dash).trimmed(), 1, kHighestModuleAddress);
        const auto to = dash < 0 ? from : numberIn(item.mid(dash + 1).trimmed(), 1, kHighestModuleAddress);
        if (!from || !to)
            return failure(QStringLiteral("'%1' is no address (1..%2) nor range of them (3-7)")
                               .arg(item)
                               .arg(kHighestModuleAddress));
        // "5-3" is refused instead of being read as empty.
        if (*from > *to)
            return failure(QStringLiteral("the range '%1' runs backwards").arg(item));
        for (int address = *from; address <= *to; ++address) {
            // Duplicates are caught across items as well: "1-4,3" fails at 3. The linear search
            // stays small because addresses are bounded by kHighestModuleAddress.
            if (addresses.contains(address))
                return failure(QStringLiteral("address %1 given twice").arg(address));
            addresses << address;
        }
    }
    return addresses;
}

// A device, COMn, tcp://HOST:PORT or mbap://HOST:PORT.
std::optional<QString> portMistake(const QString& text) {
    // Only URL ports and COM names are checked; any other text is accepted as a device path and is
    // left for opening to judge.
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const QString kind = text.left(scheme);
        if (kind != u"tcp" && kind != u"mbap")
            return QStringLiteral("'%1': a URL port is tcp://HOST:PORT or mbap://HOST:PORT").arg(text);
        const QString rest = text.mid(scheme + 3);
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon <= 0 || !numberIn(rest.mid(colon + 1), 1, 65535))
            return QStringLiteral("'%1' needs a host and a port 1..65535: %2://HOST:PORT").arg(text, kind);
        return std::nullopt;
    }
    // Only "COM" plus one or two characters is checked. A number outside kFirstPort..kLastPort is
    // refused, while "COMX" or "COM123" fall through as device names.
    if (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && text.size() <= 5 && text.size() > 3) {
        const auto number = numberIn(text.mid(3), 0, 99);
        if (number && (*number < kFirstPort || *number > kLastPort))
            return QStringLiteral("'%1': COMn takes n from %2 to %3")
                .arg(text)
                .arg(kFirstPort)
                .arg(kLastPort);
    }
    return std::nullopt;
}

const QList<KeyRule<BrokerConfig>>& brokerRules() {
    // Built once on first use; this order is the order of the help. queue_mib widens to qint64
    // before multiplying because 4096 MiB is 4294967296 bytes, which is past int.
    static const QList<KeyRule<BrokerConfig>> rules{
        textKey<BrokerConfig>(QStringLiteral("host"),
                              QStringLiteral("The broker's host name or address (default 127.0.0.1)"),
                              [](BrokerConfig& c, const QString& v) { c.host = v; }),
        numberKey<BrokerConfig>(QStringLiteral("port"), 1, 65535,
                                QStringLiteral("The broker's port (default 1883, 8883 with TLS)"),
                                [](BrokerConfig& c, int v) { c.port = v; }),
        {QStringLiteral("prefix"), QStringLiteral("The first topic level or levels (default kr7300)"),
         [](BrokerConfig& c, const QString& v) -> std::optional<QString> {
             // The prefix may span levels ("site/kr7300") but is held to the same topic rules as a
             // line's name.
             if (const auto why = topicMistake(v, true))
                 return why;
             c.prefix = v;
             return std::nullopt;
         }},
        textKey<BrokerConfig>(QStringLiteral("client_id"),
                              QStringLiteral("The MQTT client id (default kr7300d-<host name>)"),
                              [](BrokerConfig& c, const QString& v) { c.clientId = v; }),
        numberKey<BrokerConfig>(QStringLiteral("qos"), 0, 2,
                                QStringLiteral("The quality of service of every message (default 1)"),
                                [](BrokerConfig& c, int v) { c.qos = v; }),
        numberKey<BrokerConfig>(QStringLiteral("keepalive"), 5, 3600,
                                QStringLiteral("Seconds between keep-alive pings (default 30)"),
                                [](BrokerConfig& c, int v) { c.keepaliveSeconds = v; }),
        textKey<BrokerConfig>(QStringLiteral("username"),
                              QStringLiteral("The user name the broker knows the daemon by"),
                              [](BrokerConfig& c, const QString& v) { c.username = v; }),
        textKey<BrokerConfig>(
            QStringLiteral("password_file"),
            QStringLiteral("A file whose first line is the password; no other user may read it"),
            [](BrokerConfig& c, const QString& v) { c.passwordFile = v; }),
        textKey<BrokerConfig>(
            QStringLiteral("ca_file"),
            QStringLiteral("The CA certificate (PEM) the broker's certificate must be signed by; TLS on "
                           "when given"),
            [](BrokerConfig& c, const QString& v) { c.caFile = v; }),
        textKey<BrokerConfig>(QStringLiteral("cert_file"),
                              QStringLiteral("A client certificate (PEM), with key_file"),
                              [](BrokerConfig& c, const QString& v) { c.certFile = v; }),
        textKey<BrokerConfig>(
            QStringLiteral("key_file"),
            QStringLiteral("The client certificate's private key (PEM, unencrypted); no other user may "
                           "read it"),
            [](BrokerConfig& c, const QString& v) { c.keyFile = v; }),
        {QStringLiteral("discovery"),
         QStringLiteral(
             "homeassistant: Home Assistant's MQTT discovery messages; none (default): no discovery"),
         [](BrokerConfig& c, const QString& v) -> std::optional<QString> {
             if (v != u"homeassistant" && v != u"none")
                 return QStringLiteral("'%1' is neither homeassistant nor none").arg(v);
             // Only the two words are accepted; anything else is refused above, so the flag is
             // never left to a guess.
             c.discovery = v == u"homeassistant";
             return std::nullopt;
         }},
        {QStringLiteral("discovery_prefix"),
         QStringLiteral("Home Assistant's discovery prefix (default homeassistant)"),
         [](BrokerConfig& c, const QString& v) -> std::optional<QString> {
             // The discovery prefix follows the same topic rules as the prefix.
             if (const auto why = topicMistake(v, true))
                 return why;
             c.discoveryPrefix = v;
             return std::nullopt;
         }},
        numberKey<BrokerConfig>(
            QStringLiteral("queue_messages"), 1, 10000000,
            QStringLiteral("State messages kept while the broker is away; past it the oldest "
                           "are dropped and counted (default 120000, an hour of 32 modules a second)"),
            [](BrokerConfig& c, int v) { c.queueMessages = v; }),
        numberKey<BrokerConfig>(QStringLiteral("queue_mib"), 1, 4096,
                                QStringLiteral("The same bound in MiB of memory (default 64)"),
                                [](BrokerConfig& c, int v) { c.queueBytes = qint64(v) * 1024 * 1024; }),
        numberKey<BrokerConfig>(
            QStringLiteral("statistics"), 1, 86400,
            QStringLiteral("Seconds between statistics on PREFIX/status/statistics (default 60)"),
            [](BrokerConfig& c, int v) { c.statisticsSeconds = v; }),
        numberKey<BrokerConfig>(
            QStringLiteral("reconnect_max"), 1, 3600,
            QStringLiteral("The longest wait in seconds between tries to reach the broker "
                           "(default 30); a refusal waits this long"),
            [](BrokerConfig& c, int v) { c.reconnectMaxSeconds = v; }),
    };
    return rules;
}

const QList<KeyRule<LineConfig>>& lineRules() {
    // first and count are each checked alone here; whether first + count - 1 stays within
    // kRegisterCount is checked in readDocument once the whole section is read.
    static const QList<KeyRule<LineConfig>> rules{
        {QStringLiteral("port"),
         QStringLiteral(
             "A device (/dev/ttyUSB0), COMn as kr7300d read maps it, tcp://HOST:PORT (RTU over TCP) or "
             "mbap://HOST:PORT (Modbus TCP); required"),
         [](LineConfig& c, const QString& v) -> std::optional<QString> {
             // Needed because portMistake would take empty text as a device name.
             if (v.isEmpty())
                 return QStringLiteral("empty");
             if (const auto why = portMistake(v))
                 return why;
             c.port = v;
             return std::nullopt;
         }},
        numberKey<LineConfig>(QStringLiteral("baud"), kLowestRate, kHighestRate,
                              QStringLiteral("Line speed (default 9600)"),
                              [](LineConfig& c, int v) { c.baud = v; }),
        {QStringLiteral("addresses"),
         QStringLiteral("The modules' addresses, as a list with ranges: 1-4,9; required"),
         [](LineConfig& c, const QString& v) -> std::optional<QString> {
             // A bad list leaves the line's addresses untouched and passes addressList's reason
             // on.
             const Outcome<QList<int>> list = addressList(v);
             if (!list)
                 return list.why();
             c.addresses = *list;
             return std::nullopt;
         }},
        numberKey<LineConfig>(QStringLiteral("first"), 1, kRegisterCount,
                              QStringLiteral("The first sensor read, its register + 1 (default 1)"),
                              [](LineConfig& c, int v) { c.first = v; }),
        numberKey<LineConfig>(QStringLiteral("count"), 1, kRegisterCount,
                              QStringLiteral("Sensors (registers) read from the first (default 24)"),
                              [](LineConfig& c, int v) { c.count = v; }),
        numberKey<LineConfig>(
            QStringLiteral("interval"), 50, 86400000,
            QStringLiteral("Milliseconds from one poll of a module to its next (default 1000)"),
            [](LineConfig& c, int v) { c.intervalMs = v; }),
        numberKey<LineConfig>(
            QStringLiteral("timeout"), 1, 60000,
            QStringLiteral("Milliseconds to wait for an answer (default: its time on the line at "
                           "the rate, plus a margin, as kr7300d read)"),
            [](LineConfig& c, int v) { c.timeoutMs = v; }),
        numberKey<LineConfig>(
            QStringLiteral("retries"), 0, 10,
            QStringLiteral("Tries again of a request whose answer is missing or spoilt (default 0)"),
            [](LineConfig& c, int v) { c.retries = v; }),
        numberKey<LineConfig>(
            QStringLiteral("offline_after"), 1, 100,
            QStringLiteral("Polls in a row without an answer before a module is offline (default 3)"),
            [](LineConfig& c, int v) { c.offlineAfter = v; }),
        numberKey<LineConfig>(
            QStringLiteral("backoff_max"), 100, 3600000,
            QStringLiteral("The longest wait in ms before an offline module is asked again; the "
                           "wait doubles from twice the interval up to it (default 30000)"),
            [](LineConfig& c, int v) { c.backoffMaxMs = v; }),
    };
    return rules;
}

template <typename Config>
QList<ConfigKeyHelp> helpOf(const QList<KeyRule<Config>>& rules) {
    // Key and help in rule order, so the help shown and the keys accepted come from the same
    // table.
    QList<ConfigKeyHelp> help;
    for (const KeyRule<Config>& rule : rules)
        help << ConfigKeyHelp{rule.key, rule.help};
    return help;
}

// Mode bits as ls shows them in octal: "0644".
QString modeText(QFileDevice::Permissions permissions) {
    // Only the nine read/write/execute bits are mapped; other permission flags add nothing to the
    // mode.
    int mode = 0;
    const std::pair<QFileDevice::Permission, int> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
    for (const auto& [permission, bit] : bits)
        if (permissions.testFlag(permission))
            mode |= bit;
    // Owner rw, group r, other r gives 0400|0200|040|04 = 420, written as three octal digits after
    // a "0": "0644".
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

// Why a file that must stay private is not, or nothing: every user may read or write it.
std::optional<QString> openToOthers(const QString& path) {
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    // Group access is allowed; only read or write by others refuses the file.
    if (!(permissions & (QFileDevice::ReadOther | QFileDevice::WriteOther)))
        return std::nullopt;
    return QStringLiteral("%1 may be read or written by every user (mode %2): refused; chmod o-rwx %1")
        .arg(path, modeText(permissions));
}

// A path relative to the configuration's folder.
QString besideConfig(const QString& config, const QString& path) {
    // With config "/etc/x/monitor.ini", "certs/ca.pem" becomes "/etc/x/certs/ca.pem"; absolute
    // paths are kept as they are.
    return QFileInfo(path).isAbsolute() ? path : QFileInfo(config).dir().filePath(path);
}

template <typename Config>
std::optional<IniMistake> takeSection(const IniSection& section, const QList<KeyRule<Config>>& rules,
                                      Config& config) {
    // Entries are applied in file order, so when a key is given twice the later value overwrites
    // the earlier one. The first refused entry ends the section.
    for (const IniEntry& entry : section.entries) {
        const KeyRule<Config>* rule = nullptr;
        for (const KeyRule<Config>& candidate : rules)
            if (candidate.key == entry.key)
                rule = &candidate;
        if (!rule) {
            // An unknown key is answered with every key the section takes, in table order.
            QStringList keys;
            for (const KeyRule<Config>& candidate : rules)
                keys << candidate.key;
            return IniMistake{
                entry.line, entry.key,
                QStringLiteral("no such key in [%1] (it takes %2)").arg(section.name, keys.join(u' '))};
        }
        if (const auto why = rule->take(config, entry.value))
            return IniMistake{entry.line, entry.key, *why};
    }
    return std::nullopt;
}

Outcome<MonitorConfig, IniMistake> readDocument(const IniDocument& document, const QString& path) {
    MonitorConfig config;
    config.file = path;
    const auto mistake = [](int line, const QString& key, const QString& why) {
        return failure(IniMistake{line, key, why});
    };
    // Remembered so that the cross-key checks below can name the [broker] line of a key, or 0 when
    // it was defaulted.
    const IniSection* broker = nullptr;
    for (const IniSection& section : document.sections) {
        if (section.name == u"broker") {
            broker = &section;
            if (const auto wrong = takeSection(section, brokerRules(), config.broker))
                return failure(*wrong);
            continue;
        }
        // A bare "line" passes this test so that it can get the clearer "needs a name" error
        // below; "lines" or "lineX" are refused here.
        if (!section.name.startsWith(QLatin1String("line ")) && section.name != u"line")
            return mistake(section.line, {},
                           QStringLiteral("no such section [%1]: [broker] or [line NAME]").arg(section.name));
        LineConfig line;
        // "line hall1" gives "hall1" once "line" is dropped and the rest trimmed.
        line.name = section.name.mid(4).trimmed();
        if (line.name.isEmpty())
            return mistake(section.line, {}, QStringLiteral("[line] needs a name: [line hall1]"));
        // The name becomes a single topic level (PREFIX/NAME/ADDRESS), so '/' is refused.
        if (const auto why = topicMistake(line.name, false))
            return mistake(section.line, {}, QStringLiteral("the line's name ") + *why);
        if (const auto wrong = takeSection(section, lineRules(), line))
            return failure(*wrong);
        // Checked after the entries, so a bad value in the section is reported before a missing
        // key.
        for (const char* required : {"port", "addresses"})
            if (!section.find(QLatin1String(required)))
                return mistake(section.line, QLatin1String(required),
                               QStringLiteral("missing in [%1]").arg(section.name));
        // With first 20 and count 10 the last sensor is 29; this refuses it whenever that is past
        // kRegisterCount.
        if (line.first + line.count - 1 > kRegisterCount) {
            const IniEntry* count = section.find(QStringLiteral("count"));
            // Points at the count entry when given, else at the section header because count was
            // defaulted.
            return mistake(count ? count->line : section.line, QStringLiteral("count"),
                           QStringLiteral("first %1 and count %2 read past sensor %3")
                               .arg(line.first)
                               .arg(line.count)
                               .arg(kRegisterCount));
        }
        // Each line is compared only with those already accepted, so the second of a clashing pair
        // is the one reported.
        for (const LineConfig& other : std::as_const(config.lines)) {
            if (other.name == line.name)
                return mistake(section.line, {}, QStringLiteral("a second line named %1").arg(line.name));
            // find("port") cannot be null here because the required-key check above has passed.
            if (other.port == line.port)
                return mistake(section.find(QStringLiteral("port"))->line, QStringLiteral("port"),
                               QStringLiteral("%1 is line %2's port already").arg(line.port, other.name));
        }
        config.lines << line;
    }
    if (config.lines.isEmpty())
        return mistake(0, {}, QStringLiteral("no [line NAME] section: nothing to poll"));

    BrokerConfig& b = config.broker;
    // 0 when there is no [broker] section or the key was not in it.
    const auto where = [&](const char* key) {
        const IniEntry* entry = broker ? broker->find(QLatin1String(key)) : nullptr;
        return entry ? entry->line : 0;
    };
    // Filled only when client_id was not given.
    if (b.clientId.isEmpty())
        b.clientId = QStringLiteral("kr7300d-") + QSysInfo::machineHostName();
    // The TLS port is used only when no port key was given, so an explicit "port = 1883" with TLS
    // stays 1883.
    if (b.tls() && !where("port"))
        b.port = 8883;
    if (!b.passwordFile.isEmpty() && b.username.isEmpty())
        return mistake(where("password_file"), QStringLiteral("password_file"),
                       QStringLiteral("a password needs a username"));
    // Exactly one of the pair is given; the error names the one that is present.
    if (b.certFile.isEmpty() != b.keyFile.isEmpty())
        return mistake(where(b.certFile.isEmpty() ? "key_file" : "cert_file"),
                       QLatin1String(b.certFile.isEmpty() ? "key_file" : "cert_file"),
                       QStringLiteral("cert_file and key_file go together"));
    if (!b.certFile.isEmpty() && !b.tls())
        return mistake(where("cert_file"), QStringLiteral("cert_file"),
                       QStringLiteral("a client certificate needs TLS: give ca_file too"));
    // Each path is resolved in place through the reference below, so the config and its
    // description hold the resolved path.
    for (const char* key : {"ca_file", "cert_file", "key_file"}) {
        QString& file = std::string_view(key) == "ca_file"     ? b.caFile
                        : std::string_view(key) == "cert_file" ? b.certFile
                                                               : b.keyFile;
        if (file.isEmpty())
            continue;
        file = besideConfig(path, file);
        if (!QFileInfo(file).isFile())
            return mistake(where(key), QLatin1String(key), QStringLiteral("%1: no such file").arg(file));
        // Only the private key must be private; the CA and client certificate are public.
        if (std::string_view(key) == "key_file")
            if (const auto why = openToOthers(file))
                return mistake(where(key), QLatin1String(key), *why);
    }
    if (!b.passwordFile.isEmpty()) {
        b.passwordFile = besideConfig(path, b.passwordFile);
        // Relative paths are resolved first, so the read, the permission check and any message use
        // the same path.
        const Outcome<QByteArray> bytes = readWholeFile(b.passwordFile, kMaxPasswordFileBytes);
        if (!bytes)
            return mistake(where("password_file"), QStringLiteral("password_file"),
                           QStringLiteral("%1: %2").arg(b.passwordFile, bytes.why()));
        if (const auto why = openToOthers(b.passwordFile))
            return mistake(where("password_file"), QStringLiteral("password_file"), *why);
        // Everything from the first '\n' on is ignored; with no newline, the whole file is the
        // password.
        QByteArray first = bytes->left(bytes->indexOf('\n') < 0 ? bytes->size() : bytes->indexOf('\n'));
        // A CRLF file leaves '\r' before the newline; it is not taken as part of the password.
        if (first.endsWith('\r'))
            first.chop(1);
        if (first.isEmpty())
            return mistake(where("password_file"), QStringLiteral("password_file"),
                           QStringLiteral("%1: its first line is empty").arg(b.passwordFile));
        // Only the first line is kept; the path stays in the config as well.
        config.password = QString::fromUtf8(first);
    }
    return config;
}

} // namespace

Outcome<MonitorConfig> readMonitorConfig(const QString& path) {
    // The file is read before its mode is checked, so a missing or oversized file reports the read
    // error first.
    const Outcome<QByteArray> bytes = readWholeFile(path, kMaxIniFileBytes);
    if (!bytes)
        return failure(QStringLiteral("%1: %2").arg(path, bytes.why()));
    if (const auto why = openToOthers(path))
        return failure(QStringLiteral("%1: %2").arg(path, *why));
    const auto say = [&](const IniMistake& mistake) {
        QString text = path;
        if (mistake.line > 0)
            text += u':' + QString::number(mistake.line);
        if (!mistake.key.isEmpty())
            text += QStringLiteral(": ") + mistake.key;
        return failure(text + QStringLiteral(": ") + mistake.why);
    };
    // Syntax mistakes and value mistakes come out in the same form.
    const Outcome<IniDocument, IniMistake> document = parseIni(*bytes);
    if (!document)
        return say(document.why());
    Outcome<MonitorConfig, IniMistake> config = readDocument(*document, path);
    if (!config)
        return say(config.why());
    return std::move(*config);
}

QString describeMonitorConfig(const MonitorConfig& config) {
    const BrokerConfig& b = config.broker;
    // Meant for a config that passed readMonitorConfig, so defaults and resolved paths are shown
    // as they will be used.
    QString text = QStringLiteral("%1: good\n").arg(config.file);
    text +=
        QStringLiteral("broker %1:%2, %3, client id %4, qos %5, keepalive %6 s%7\n")
            .arg(b.host)
            .arg(b.port)
            .arg(b.tls() ? QStringLiteral("TLS verified against %1%2")
                               .arg(b.caFile, b.certFile.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(", client certificate %1").arg(b.certFile))
                         : QStringLiteral("no TLS"))
            .arg(b.clientId)
            .arg(b.qos)
            .arg(b.keepaliveSeconds)
            .arg(b.username.isEmpty()
                     ? QString()
                     : QStringLiteral(", user %1%2")
                           .arg(b.username,
                                config.password.isEmpty() ? QString() : QStringLiteral(" with a password")));
    // Whole MiB; queue_mib only ever sets whole multiples of a MiB.
    text +=
        QStringLiteral(
            "queue up to %1 messages or %2 MiB while the broker is away; statistics every %3 s%4\n")
            .arg(b.queueMessages)
            .arg(b.queueBytes / (1024 * 1024))
            .arg(b.statisticsSeconds)
            .arg(b.discovery ? QStringLiteral("; Home Assistant discovery under %1/").arg(b.discoveryPrefix)
                             : QString());
    text += QStringLiteral("status %1/status\n").arg(b.prefix);
    for (const LineConfig& line : config.lines) {
        QStringList addresses;
        for (int address : line.addresses)
            addresses << QString::number(address);
        // The sensor range is shown as first..first+count-1, e.g. first 1 and count 24 give 1..24.
        // A timeout left unset is shown as taken from the line time.
        text += QStringLiteral("line %1: %2 at %3 baud, modules %4, sensors %5..%6, every %7 ms, timeout %8, "
                               "retries %9\n")
                    .arg(line.name, line.port)
                    .arg(line.baud)
                    .arg(addresses.join(u','))
                    .arg(line.first)
                    .arg(line.first + line.count - 1)
                    .arg(line.intervalMs)
                    .arg(line.timeoutMs ? QStringLiteral("%1 ms").arg(*line.timeoutMs)
                                        : QStringLiteral("from the line time"))
                    .arg(line.retries);
        text += QStringLiteral("  %1/%2/ADDRESS/state and /availability\n").arg(b.prefix, line.name);
    }
    return text;
}

// Built once from the same rules that readDocument applies.
const QList<ConfigKeyHelp>& brokerKeyHelp() {
    static const QList<ConfigKeyHelp> help = helpOf(brokerRules());
    return help;
}

const QList<ConfigKeyHelp>& lineKeyHelp() {
    static const QList<ConfigKeyHelp> help = helpOf(lineRules());
    return help;
}
