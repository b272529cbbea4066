// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recording_file.h"

#include "module/reply_status.h"
#include "module/temperature.h"
#include "record/module_history.h"

#include "module/protocol.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
const QByteArray kLeadingColumns = "time,address,status,detail";
constexpr char kSensorPrefix = 'T';
constexpr char kOlderSensorPrefix = 'S'; // before the detail column

// Why a file is not shown, as the window says it.
const QString kNotRegularFile = QStringLiteral("不是普通文件");
const QString kTooLarge = QStringLiteral("文件太大");
const QString kNotRecording = QStringLiteral("不是温度记录文件");

constexpr qint64 kChunkBytes = 1024 * 1024;

// Where a header puts what the reader needs; nothing for a file that is no recording.
struct Columns {
    qsizetype count = 0;
    bool detail = false; // the column after the status
    qsizetype firstSensor = 0;
    std::vector<int> sensors; // one a sensor column; 0 for a column that names none
};

std::optional<Columns> columnsOf(QByteArrayView header) {
    const QList<QByteArray> names = header.trimmed().toByteArray().split(',');
    if (names.size() < 3 || names[0] != "time" || names[1] != "address" || names[2] != "status")
        return std::nullopt;
    Columns columns;
    columns.count = names.size();
    columns.detail = names.size() > 3 && names[3] == "detail";
    columns.firstSensor = columns.detail ? 4 : 3;
    if (columns.count - columns.firstSensor > kRegisterCount)
        return std::nullopt;
    const char prefix = columns.detail ? kSensorPrefix : kOlderSensorPrefix;
    for (qsizetype i = columns.firstSensor; i < names.size(); ++i) {
        bool ok = false;
        const int sensor = names[i].startsWith(prefix) ? names[i].mid(1).toInt(&ok) : 0;
        columns.sensors.push_back(ok && sensor > 0 ? sensor : 0);
    }
    return columns;
}

// The lines of a file in chunks, none kept longer than the longest line.
class LineReader {
public:
    enum class Kind { Whole, Cut, TooLong }; // Cut: the last, without a line end
    struct Line {
        QByteArrayView text;
        Kind kind;
    };

    LineReader(QFile& file, qint64 size, RecordingProgress* progress)
        : file_(file), left_(size), progress_(progress) {
        buffer_.reserve(kChunkBytes + kLongestRecordingLine);
    }

    // The next line, valid until the next call; nothing at the end. A line past the longest is
    // told as soon as it is past it, and the rest of it passed over unkept.
    std::optional<Line> next() {
        for (;;) {
            const char* begin = buffer_.constData() + position_;
            const qsizetype available = buffer_.size() - position_;
            if (const void* end = std::memchr(begin, '\n', size_t(available))) {
                const qsizetype length = static_cast<const char*>(end) - begin;
                position_ += length + 1;
                if (skipping_) {
                    skipping_ = false;
                    continue;
                }
                if (length > kLongestRecordingLine)
                    return Line{{}, Kind::TooLong};
                return Line{QByteArrayView(begin, length), Kind::Whole};
            }
            const bool tooLong = !skipping_ && available > kLongestRecordingLine;
            if (tooLong)
                skipping_ = true;
            if (skipping_)
                buffer_.clear();
            else
                buffer_.remove(0, position_);
            position_ = 0;
            if (tooLong)
                return Line{{}, Kind::TooLong};
            if (!fill()) {
                if (skipping_ || buffer_.isEmpty()) {
                    skipping_ = false;
                    return std::nullopt;
                }
                position_ = buffer_.size();
                return Line{QByteArrayView(buffer_), Kind::Cut};
            }
        }
    }

    bool cancelled() const { return progress_ && progress_->cancel.load(std::memory_order_relaxed); }
    QString error() const { return error_; }

private:
    bool fill() {
        if (left_ <= 0 || cancelled())
            return false;
        const qsizetype old = buffer_.size();
        const qint64 want = std::min(kChunkBytes, left_);
        buffer_.resize(old + qsizetype(want));
        const qint64 got = file_.read(buffer_.data() + old, want);
        if (got <= 0) {
            buffer_.resize(old);
            if (got < 0)
                error_ = file_.errorString();
            left_ = 0;
            return false;
        }
        buffer_.resize(old + qsizetype(got));
        left_ -= got;
        if (progress_)
            progress_->bytesRead.fetch_add(got, std::memory_order_relaxed);
        return true;
    }

    QFile& file_;
    qint64 left_;
    RecordingProgress* progress_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    bool skipping_ = false; // within a line past the longest
    QString error_;
};

bool digits(const char* text, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Times of the rows as seconds since the epoch: the record's local times, and kr7300d's with
// their offset from UTC ("+08:00", "Z"). A local time to the epoch asks the time zone, which
// costs far more than the rest of a row; rows a second apart share their minute, so the minute
// is converted once and the seconds added.
class RowTimes {
public:
    std::optional<double> seconds(QByteArrayView text) {
        // yyyy-MM-ddTHH:mm:ss.zzz, then the offset if any
        constexpr qsizetype kLength = 23;
        constexpr qsizetype kMinuteLength = 16;
        if (text.size() < kLength)
            return std::nullopt;
        const char* t = text.data();
        int second = 0, milli = 0;
        if (t[16] != ':' || t[19] != '.' || !digits(t + 17, 2, second) || !digits(t + 20, 3, milli) ||
            second > 59)
            return std::nullopt;
        const QByteArrayView minute = text.first(kMinuteLength);
        const QByteArrayView zone = text.sliced(kLength);
        if (minute != QByteArrayView(minute_) || zone != QByteArrayView(zone_)) {
            minuteMs_.reset();
            minute_ = minute.toByteArray();
            zone_ = zone.toByteArray();
            int year = 0, month = 0, day = 0, hour = 0, min = 0;
            const std::optional<int> offset = offsetMinutes(zone);
            if (t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && digits(t, 4, year) &&
                digits(t + 5, 2, month) && digits(t + 8, 2, day) && digits(t + 11, 2, hour) &&
                digits(t + 14, 2, min) && hour < 24 && min < 60 && (zone.isEmpty() || offset)) {
                const QDate date(year, month, day);
                if (zone.isEmpty()) {
                    const QDateTime start(date, QTime(hour, min));
                    if (start.isValid())
                        minuteMs_ = start.toMSecsSinceEpoch();
                } else if (date.isValid()) {
                    constexpr qint64 kEpochJulianDay = 2440588;
                    minuteMs_ = ((date.toJulianDay() - kEpochJulianDay) * 1440 + hour * 60 + min - *offset) *
                                qint64(60'000);
                }
            }
        }
        if (!minuteMs_)
            return std::nullopt;
        return double(*minuteMs_ + second * 1000 + milli) / 1000.0;
    }

private:
    // "Z" or "+HH:MM" / "-HH:MM", in minutes ahead of UTC.
    static std::optional<int> offsetMinutes(QByteArrayView zone) {
        if (zone == "Z")
            return 0;
        int hours = 0, minutes = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !digits(zone.data() + 1, 2, hours) || !digits(zone.data() + 4, 2, minutes) || hours > 23 ||
            minutes > 59)
            return std::nullopt;
        return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }

    QByteArray minute_;
    QByteArray zone_ = QByteArray(1, '\0'); // matches no cell
    std::optional<qint64> minuteMs_;
};

// The module address of a row: decimal, 0 to 255.
std::optional<quint8> addressOf(QByteArrayView cell) {
    int value = 0;
    if (cell.isEmpty() || cell.size() > 3 || !digits(cell.data(), int(cell.size()), value) || value > 255)
        return std::nullopt;
    return quint8(value);
}

// The module that answered a row of another address: its detail, or the older spelling's.
quint8 replyAddressOf(const std::vector<QByteArrayView>& cells, const Columns& columns) {
    if (columns.detail)
        if (const std::optional<quint8> address = addressOf(cells[3]))
            return *address;
    return replyAddressOfOldSpelling(QString::fromLatin1(cells[2])).value_or(0);
}

// The status of the rows; most rows of a file share one.
class RowStatuses {
public:
    std::optional<ReplyOutcome> of(QByteArrayView text) {
        if (text != QByteArrayView(text_)) {
            text_ = text.toByteArray();
            outcome_ = parseReplyStatus(QString::fromLatin1(text_));
        }
        return outcome_;
    }

private:
    QByteArray text_ = QByteArray(1, '\0'); // matches no cell
    std::optional<ReplyOutcome> outcome_;
};

// A value as the recorder writes it, "-12.34": a whole number of hundredths divided by 100 is
// the double nearest the text, as a general parse gives it, only many times sooner.
std::optional<double> plainDecimal(QByteArrayView cell) {
    constexpr int kMostDigits = 15; // below 2^53: every such number of hundredths is exact
    const char* c = cell.data();
    const char* end = c + cell.size();
    const bool negative = c != end && *c == '-';
    if (negative)
        ++c;
    qint64 digits = 0;
    int count = 0, decimals = -1;
    for (; c != end; ++c) {
        if (*c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (*c < '0' || *c > '9' || ++count > kMostDigits)
            return std::nullopt;
        digits = digits * 10 + (*c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    if (count == 0)
        return std::nullopt;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double value = double(digits) / kPowers[std::max(decimals, 0)];
    return negative ? -value : value;
}

std::optional<double> valueOf(QByteArrayView cell) {
    if (cell.isEmpty())
        return std::nullopt;
    if (const std::optional<double> value = plainDecimal(cell))
        return value;
    // What the quick parse does not take (spaces, a plus sign, an exponent) the usual one may.
    bool ok = false;
    const double value = cell.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// A file that is no regular one is not opened at all: a named pipe would block the open, a
// device may never end or mind being opened. Checked again on what was opened, in case the
// name changed in between.
QString openRegular(const QString& path, QFile& file, qint64& size) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return kNotRegularFile;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return qt_error_string(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return kNotRegularFile;
    }
    size = qint64(status.st_size);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return file.errorString();
    size = file.size();
#endif
    return {};
}
} // namespace

QByteArray recordingHeader(quint16 firstRegister, quint16 count) {
    QByteArray line = kLeadingColumns;
    for (int r = firstRegister; r < firstRegister + count; ++r) {
        line += ',';
        line += kSensorPrefix;
        line += QByteArray::number(sensorOfRegister(r));
    }
    return line;
}

QByteArray recordingRow(const Poll& poll) {
    QByteArray line = poll.time.toString(kTimeFormat).toLatin1();
    line += ',';
    line += QByteArray::number(poll.address);
    line += ',';
    line += replyStatusToken(poll.outcome).toLatin1();
    line += ',';
    if (poll.outcome.status == ReplyStatus::OtherAddress)
        line += QByteArray::number(poll.replyAddress);
    for (int i = 0; i < poll.registerCount; ++i) {
        line += ',';
        if (poll.ok() && size_t(i) < poll.words.size() && poll.words[size_t(i)] != kNoSensorWord)
            line += temperatureText(poll.words[size_t(i)]).toLatin1();
    }
    return line;
}

RecordingRead readRecording(const QString& path, ModuleHistories& modules, RecordingProgress* progress) {
    RecordingRead read;
    QFile file;
    qint64 size = 0;
    read.error = openRegular(path, file, size);
    if (!read.error.isEmpty())
        return read;
    if (size > kLargestRecordingBytes + kLongestRecordingLine) {
        read.error = kTooLarge;
        return read;
    }
    if (progress)
        progress->bytesTotal.store(size, std::memory_order_relaxed);
    LineReader lines(file, size, progress);
    const std::optional<LineReader::Line> header = lines.next();
    const std::optional<Columns> columns =
        header && header->kind == LineReader::Kind::Whole ? columnsOf(header->text) : std::nullopt;
    if (!columns) {
        read.error = lines.cancelled() ? QString() : lines.error().isEmpty() ? kNotRecording : lines.error();
        read.cancelled = lines.cancelled();
        return read;
    }
    RowTimes times;
    RowStatuses statuses;
    std::vector<QByteArrayView> cells(size_t(columns->count));
    ModuleHistory* module = nullptr; // of the last row
    quint8 moduleAddress = 0;
    while (const std::optional<LineReader::Line> line = lines.next()) {
        // The last row of a recording cut off mid-row has no line end.
        if (line->kind != LineReader::Kind::Whole) {
            ++read.skipped;
            continue;
        }
        // The cells of the row, trimmed as a whole; one too many or too few and it is no row.
        const QByteArrayView text = line->text.trimmed();
        size_t count = 0;
        qsizetype from = 0;
        for (;;) {
            const qsizetype comma = text.indexOf(',', from);
            if (count == cells.size()) {
                count = cells.size() + 1;
                break;
            }
            cells[count++] = text.sliced(from, (comma < 0 ? text.size() : comma) - from);
            if (comma < 0)
                break;
            from = comma + 1;
        }
        if (count != cells.size()) {
            ++read.skipped;
            continue;
        }
        const std::optional<double> seconds = times.seconds(cells[0]);
        const std::optional<quint8> address = addressOf(cells[1]);
        const std::optional<ReplyOutcome> status = statuses.of(cells[2]);
        if (!seconds || !address || !status) {
            ++read.skipped;
            continue;
        }
        ++read.rows;
        if (!module || *address != moduleAddress) {
            module = &modules.module(*address);
            moduleAddress = *address;
        }
        module->polled(*seconds, *status,
                       status->status == ReplyStatus::OtherAddress ? replyAddressOf(cells, *columns)
                                                                   : quint8(0));
        if (lineWentAway(status->status))
            modules.interruptAll();
        if (status->status != ReplyStatus::Ok)
            continue;
        for (size_t i = 0; i < columns->sensors.size(); ++i) {
            if (columns->sensors[i] <= 0)
                continue;
            if (const std::optional<double> value = valueOf(cells[size_t(columns->firstSensor) + i]))
                module->add(columns->sensors[i], *seconds, *value);
        }
    }
    read.cancelled = lines.cancelled();
    if (!read.cancelled && !lines.error().isEmpty())
        read.error = lines.error();
    return read;
}
