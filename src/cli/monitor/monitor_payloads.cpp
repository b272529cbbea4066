// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/monitor/monitor_payloads.h"

#include "cli/records.h"
#include "module/temperature.h"

namespace {

// An id Home Assistant takes: letters, digits, '_' and '-'; anything else becomes '_'.
QString idText(const QString& text) {
    // Only ASCII letters and digits are kept: a non-ASCII letter fails the < 0x80 test, so "Küche
    // 1" gives "K_che_1".
    QString id = text;
    for (QChar& c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_' && c != u'-')
            c = u'_';
    return id;
}

QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

} // namespace

QString stateTopic(const QString& prefix, const QString& line, int address) {
    // With prefix "kr7300", line "hall" and address 5 this gives "kr7300/hall/5/state"; the
    // availability topic below differs only in its last level.
    return QStringLiteral("%1/%2/%3/state").arg(prefix, line).arg(address);
}

QString availabilityTopic(const QString& prefix, const QString& line, int address) {
    return QStringLiteral("%1/%2/%3/availability").arg(prefix, line).arg(address);
}

QString statusTopic(const QString& prefix) {
    return prefix + QStringLiteral("/status");
}

QString statisticsTopic(const QString& prefix) {
    return prefix + QStringLiteral("/status/statistics");
}

// Time and status always come first. Temperatures follow only for an Ok poll, one key per word:
// with first = 3 the words go to T3, T4 and so on. A word equal to kNoReadingWord gives null, not
// a number.
QByteArray statePayload(const ModulePoll& poll, int first) {
    QByteArray payload = "{\"time\":\"" + isoTime(poll.time).toLatin1() + "\",\"status\":\"" +
                         replyStatusToken(poll.outcome).toLatin1() + '"';
    // The detail key is left out when there is no detail, not written as an empty string.
    if (!poll.detail.isEmpty())
        payload += ",\"detail\":" + jsonString(poll.detail);
    if (poll.outcome.status == ReplyStatus::Ok)
        for (qsizetype r = 0; r < poll.words.size(); ++r) {
            const quint16 word = poll.words.at(r);
            payload += ",\"T" + number(first + r) + "\":" +
                       (word == kNoReadingWord ? QByteArray("null") : temperatureText(word).toLatin1());
        }
    return payload + '}';
}

QByteArray statisticsPayload(const MonitorCounts& counts) {
    QByteArray payload =
        "{\"time\":\"" + isoTime(QDateTime::currentDateTime()).toLatin1() + "\",\"since\":\"" +
        isoTime(counts.started).toLatin1() + "\",\"queue\":" + number(counts.queued) +
        ",\"queue_bytes\":" + number(counts.queuedBytes) + ",\"dropped\":" + number(counts.dropped) +
        ",\"reconnects\":" + number(counts.reconnects) + ",\"published\":" + number(counts.published);
    // The totals run across every line and module. Faults are merged by status token in a
    // std::map, so the overall faults object lists its tokens in sorted order.
    qint64 polls = 0;
    std::map<QString, qint64> faults;
    QByteArray lines;
    // Each nested object is built as text. The separator test puts a comma before every entry but
    // the first, so an empty map gives {}.
    for (const auto& [name, line] : counts.lines) {
        QByteArray modules;
        for (const auto& [address, module] : line.modules) {
            polls += module.polls;
            QByteArray moduleFaults;
            for (const auto& [status, count] : module.faults) {
                faults[status] += count;
                moduleFaults +=
                    (moduleFaults.isEmpty() ? "" : ",") + jsonString(status) + ':' + number(count);
            }
            // The address becomes a JSON object key, and keys must be strings, so it is quoted:
            // address 5 gives "5".
            modules += (modules.isEmpty() ? "" : ",") + jsonString(QString::number(address)) +
                       ":{\"polls\":" + number(module.polls) +
                       ",\"online\":" + (module.online ? "true" : "false") + ",\"faults\":{" + moduleFaults +
                       "}}";
        }
        lines += (lines.isEmpty() ? "" : ",") + jsonString(name) + ":{\"port\":" + jsonString(line.port) +
                 ",\"open\":" + (line.open ? "true" : "false") + ",\"modules\":{" + modules + "}}";
    }
    QByteArray allFaults;
    for (const auto& [status, count] : faults)
        allFaults += (allFaults.isEmpty() ? "" : ",") + jsonString(status) + ':' + number(count);
    // The summed polls and faults are placed after the broker counters and before the per-line
    // detail.
    return payload + ",\"polls\":" + number(polls) + ",\"faults\":{" + allFaults + "},\"lines\":{" + lines +
           "}}";
}

// With clientId "kr7300d-host", line "hall", address 5 and sensor 3, the topic is
// "homeassistant/sensor/kr7300d-host/hall_5_t3/config". The unique_id is
// "kr7300_kr7300d-host_hall_5_t3". The device id is "kr7300_kr7300d-host_hall_5", which every
// sensor of that module shares, so they group under one device.
Discovery sensorDiscovery(const QString& discoveryPrefix, const QString& prefix, const QString& clientId,
                          const QString& line, int address, int sensor) {
    const QString node = idText(clientId);
    const QString object = idText(QStringLiteral("%1_%2_t%3").arg(line).arg(address).arg(sensor));
    const QString device = idText(QStringLiteral("%1_%2_%3").arg(clientId, line).arg(address));
    Discovery discovery;
    // Each part is passed through idText first, so a line name with spaces or '/' cannot add topic
    // levels.
    discovery.topic = QStringLiteral("%1/sensor/%2/%3/config").arg(discoveryPrefix, node, object);
    const QByteArray value = "T" + number(sensor);
    // With availability_mode "all", Home Assistant shows the sensor as available only while both
    // the daemon's status topic and the module's own availability topic say online.
    discovery.payload =
        "{\"name\":\"" + value +
        "\",\"unique_id\":" + jsonString(QStringLiteral("kr7300_") + node + u'_' + object) +
        ",\"state_topic\":" + jsonString(stateTopic(prefix, line, address)) +
        ",\"value_template\":\"{{ value_json." + value +
        " }}\",\"unit_of_measurement\":\"\xc2\xb0"
        "C\",\"device_class\":\"temperature\",\"state_class\":\"measurement\",\"availability_mode\":\"all\","
        "\"availability\":[{\"topic\":" +
        jsonString(statusTopic(prefix)) +
        "},{\"topic\":" + jsonString(availabilityTopic(prefix, line, address)) +
        "}],\"device\":{\"identifiers\":[" + jsonString(QStringLiteral("kr7300_") + device) +
        "],\"name\":" + jsonString(QStringLiteral("KR7300D %1 %2").arg(line).arg(address)) +
        ",\"model\":\"KR7300D\"}}";
    return discovery;
}
