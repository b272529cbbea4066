// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/serial_number_list.h"

#include "module/hex_text.h"
#include "module/numbers.h"

#include <algorithm>

namespace {

constexpr qint16 kLastFileLine = 128;    // SnFileLines ends here
constexpr qint16 kLastByteCounter = 255; // the import counts entries in one byte

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Reads the file item by item, as a sequential-file input does.
class ItemReader {
public:
    explicit ItemReader(QByteArrayView bytes) : bytes_(bytes) {}

    // The next item's value, or nothing at the end of the file or at a quote that never closes.
    std::optional<QByteArray> next() {
        while (pos_ < bytes_.size() && isBlank(bytes_[pos_]))
            ++pos_;
        if (pos_ >= bytes_.size())
            return std::nullopt;
        if (bytes_[pos_] == '"') {
            const qsizetype close = bytes_.indexOf('"', pos_ + 1);
            if (close < 0)
                return std::nullopt;
            const QByteArray value = bytes_.sliced(pos_ + 1, close - pos_ - 1).toByteArray();
            // Whatever stands between the closing quote and the next separator is not part of it.
            pos_ = close + 1;
            while (pos_ < bytes_.size() && bytes_[pos_] != ',' && !isLineEnd(bytes_[pos_]))
                ++pos_;
            skipSeparator();
            return value;
        }
        const qsizetype start = pos_;
        while (pos_ < bytes_.size() && bytes_[pos_] != ',' && !isLineEnd(bytes_[pos_]))
            ++pos_;
        qsizetype end = pos_;
        while (end > start && isBlank(bytes_[end - 1]))
            --end;
        const QByteArray value = bytes_.sliced(start, end - start).toByteArray();
        skipSeparator();
        return value;
    }

private:
    void skipSeparator() {
        if (pos_ >= bytes_.size())
            return;
        if (bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
    }

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

// A whole number in 16 bits, with an optional sign; anything else is no count.
std::optional<qint16> countFromItem(const QByteArray& item) {
    const QByteArray text = item.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '+' || c == '-')))
            return std::nullopt;
    }
    bool ok = false;
    const short value = text.toShort(&ok, 10);
    if (!ok)
        return std::nullopt;
    return qint16(value);
}

} // namespace

QByteArray listFileBytes(qint16 count, const SnTableArray& SnTable) {
    QByteArray file = QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= count; ++i) {
        const QString entry = i < int(SnTable.size()) ? SnTable[size_t(i)] : QString();
        file += '"' + entry.toLatin1() + "\"\r\n";
    }
    return file;
}

void storeSerialNumber(SnTableArray& SnTable, int n, const QString& text) {
    if (n >= 0 && n < int(SnTable.size()))
        SnTable[size_t(n)] = text;
}

ListFileRead readListFile(QByteArrayView bytes) {
    ListFileRead read;
    ItemReader items(bytes);
    const std::optional<QByteArray> first = items.next();
    if (!first)
        return read;
    read.count = countFromItem(*first);
    if (!read.count)
        return read;
    const qint16 count = *read.count;
    if (count <= 0) {
        read.complete = true;
        return read;
    }
    if (count > kLastByteCounter)
        return read;
    for (qint16 b = 1; b <= std::min(count, kLastFileLine); ++b) {
        const std::optional<QByteArray> entry = items.next();
        if (!entry)
            return read;
        read.entries << QString::fromUtf8(*entry);
    }
    read.complete = count <= kLastFileLine;
    return read;
}

QString importCountLine(qint16 count) {
    return QStringLiteral("该设备共有%1个通道\r\n").arg(count);
}

QString importEntryLine(int number, const QString& entry) {
    return FormatHex(quint8(number)) + QStringLiteral("#: ") + entry + QStringLiteral("\r\n");
}

QStringList serialNumberFields(const QString& entry) {
    // Cut at every single blank, so no field holds a blank and two in a row give an empty field.
    if (entry.isEmpty())
        return {};
    return entry.split(u' ');
}

FillFields fillFields(const SnFileLinesArray& SnFileLines, const QString& cursorText) {
    FillFields fill;
    const std::optional<double> cursor = numberFromText(cursorText);
    if (!cursor)
        return fill;
    const qint64 index = roundHalfEven(*cursor);
    if (index < 0 || index > kLastFileLine)
        return fill;
    fill.fields = serialNumberFields(SnFileLines[size_t(index)]).mid(0, 8);
    fill.complete = fill.fields.size() == 8;
    return fill;
}
