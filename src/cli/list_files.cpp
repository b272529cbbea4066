// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/list_files.h"

#include "module/hex_text.h"
#include "module/numbers.h"
#include "module/serial_number_list.h"
#include "settings/whole_file.h"

// Every refusal starts with the path. The file is read whole, bounded by kMaxListFileBytes.
Outcome<ListToWrite> loadListToWrite(const QString& path, std::optional<int> from, std::optional<int> to) {
    const auto refuse = [&](const QString& why) {
        return failure(QString(path + QStringLiteral(": ") + why));
    };
    const Outcome<QByteArray> bytes = readWholeFile(path, kMaxListFileBytes);
    if (!bytes)
        return refuse(bytes.why());

    const ListFileRead read = readListFile(*bytes);
    // An unreadable count and a list shorter than its count are told apart. The second case names
    // the first missing entry, which is entries.size() + 1.
    if (!read.count)
        return refuse(QStringLiteral("the first line is no entry count"));
    if (!read.complete)
        return refuse(QStringLiteral("the count says %1 entries, but entry %2 is missing or unreadable")
                          .arg(*read.count)
                          .arg(read.entries.size() + 1));
    const int count = int(read.entries.size());
    if (count == 0)
        return refuse(QStringLiteral("the list holds no entries"));
    // With 10 entries, --from 3 and no --to, the range is 3 to 10. Only the upper ends are checked
    // against the count.
    const int first = from.value_or(1);
    const int last = to.value_or(count);
    if (first > count || last > count)
        return refuse(QStringLiteral("the list holds %1 entries; --from %2 --to %3 asks for more")
                          .arg(count)
                          .arg(first)
                          .arg(last));

    ListToWrite list;
    list.fileEntries = count;
    for (int number = first; number <= last; ++number) {
        // Entry numbers start at 1, and indexes start at 0.
        const QString& entry = read.entries.at(number - 1);
        // An empty entry in range is not an error. It is recorded as skipped and left out of
        // entries.
        if (entry.isEmpty()) {
            list.skipped << number;
            continue;
        }
        const QStringList fields = serialNumberFields(entry);
        ListEntry parsed{number, {}};
        // The number of fields must equal the serial's byte count, and each field must read as one
        // hex byte. The first bad field stops the loop.
        bool good = fields.size() == int(parsed.serial.size());
        for (qsizetype k = 0; good && k < fields.size(); ++k) {
            const std::optional<quint8> byte = hexByteFromText(fields.at(k));
            good = byte.has_value();
            if (good)
                parsed.serial[size_t(k)] = *byte;
        }
        if (!good)
            return refuse(QStringLiteral("entry %1, \"%2\", is no serial number (eight hex bytes such as "
                                         "28 FF 4C 1A 03 16 04 9E)")
                              .arg(number)
                              .arg(entry.left(60)));
        // A wrong check byte does not refuse the file. The entry is kept in entries and also
        // listed in wrongCheckByte for the caller to judge.
        if (!checkByteFits(parsed.serial))
            list.wrongCheckByte << parsed;
        list.entries << parsed;
    }
    return list;
}

QString checkByteMistake(const ListEntry& entry) {
    // withCheckByte gives the serial with the expected last byte, which is set against the byte it
    // really has.
    const SerialNumberBytes checked = withCheckByte(entry.serial);
    return QStringLiteral("entry %1, %2, ends in %3, not its check byte %4")
        .arg(entry.number)
        .arg(serialNumberText(entry.serial))
        .arg(FormatHex(entry.serial.back()))
        .arg(FormatHex(checked.back()));
}

QString serialNumberText(const SerialNumberBytes& serial) {
    // chopped(1) drops the last character of requestHexText's text, giving the form shown in the
    // header.
    return requestHexText(
               QByteArrayView(reinterpret_cast<const char*>(serial.data()), qsizetype(serial.size())))
        .chopped(1);
}

QByteArray listFileOf(const QList<SerialNumberBytes>& serials) {
    SnTableArray table;
    // Serial i goes to table slot i + 1, and slot 0 stays as constructed. Serials past the table's
    // last slot are not placed, yet the count written is serials.size().
    for (qsizetype i = 0; i < serials.size() && i + 1 < qsizetype(table.size()); ++i)
        table[size_t(i + 1)] = serialNumberText(serials.at(i));
    return listFileBytes(qint16(serials.size()), table);
}
