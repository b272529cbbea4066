// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/traffic_log.h"

#include "exchange/reply_texts.h"
#include "module/protocol.h"

#include <QColor>
#include <algorithm>

namespace {

const QColor kFaultColour(190, 0, 0);
// Bytes a line of a frame's tooltip: a long frame in one line would run off the screen.
constexpr qsizetype kTooltipBytesALine = 16;

QString directionText(TrafficDirection direction) {
    return direction == TrafficDirection::Request ? QStringLiteral("发送") : QStringLiteral("接收");
}

QString addressText(quint8 address) {
    return address == kBroadcastAddress ? QStringLiteral("广播") : QString::number(address);
}

// The window's own words where it has them, the status token where not.
QString verdictText(const TrafficRow& row) {
    // With no outcome, a reply shows a dash and a request shows nothing.
    if (!row.outcome)
        return row.direction == TrafficDirection::Reply ? QStringLiteral("—") : QString();
    ReplyParticulars particulars;
    particulars.received = int(row.bytes.size());
    // An empty reply gives 0 as the address it came from.
    particulars.replyAddress = row.bytes.isEmpty() ? 0 : quint8(row.bytes.at(kAddressOffset));
    particulars.expectedAddress = row.address;
    // A negative wait is reported as 0.
    particulars.waitedMs = std::max<qint64>(row.replyMs, 0);
    const QString text = replyStatusText(*row.outcome, particulars, ReplyWording::Brief);
    // Falls back to the raw status token where the brief wording is empty.
    return text.isEmpty() ? replyStatusToken(*row.outcome) : text;
}

// A row carries a status if it is a reply, or a request that has an outcome; only these are
// counted and have a verdict in the filter.
bool counted(const TrafficRow& row) {
    return row.direction == TrafficDirection::Reply || row.outcome;
}

} // namespace

QString trafficDetailText(const TrafficRow& row) {
    QStringList parts;
    for (const int column : {TrafficLog::TimeColumn, TrafficLog::DirectionColumn, TrafficLog::AddressColumn,
                             TrafficLog::VerdictColumn, TrafficLog::ReplyTimeColumn}) {
        QString text = TrafficLog::cellText(row, column);
        // The broadcast address already reads as a word, so only a numbered address gets the
        // prefix.
        if (column == TrafficLog::AddressColumn && row.address != kBroadcastAddress)
            text = QStringLiteral("地址 %1").arg(text);
        else if (column == TrafficLog::ReplyTimeColumn && !text.isEmpty())
            text += QStringLiteral(" ms");
        if (!text.isEmpty())
            parts << text;
    }
    parts << QStringLiteral("%1 字节").arg(row.bytes.size());
    // The fields are joined by a full-width space, and the bytes follow on a second line.
    QString text = parts.join(QStringLiteral("　"));
    if (!row.bytes.isEmpty())
        text += u'\n' + trafficBytesText(row.bytes);
    return text;
}

// Rows without an outcome, and any status not listed here, share Other.
TrafficVerdict trafficVerdictOf(const std::optional<ReplyOutcome>& outcome) {
    if (!outcome)
        return TrafficVerdict::Other;
    switch (outcome->status) {
    case ReplyStatus::Ok:
        return TrafficVerdict::Good;
    case ReplyStatus::CrcWrong:
        return TrafficVerdict::Crc;
    case ReplyStatus::NoReply:
        return TrafficVerdict::Silence;
    case ReplyStatus::Exception:
        return TrafficVerdict::Exception;
    case ReplyStatus::CutShort:
        return TrafficVerdict::CutShort;
    case ReplyStatus::OtherAddress:
        return TrafficVerdict::OtherAddress;
    default:
        return TrafficVerdict::Other;
    }
}

qint64 TrafficCounts::total() const {
    qint64 sum = 0;
    for (const qint64 count : byVerdict)
        sum += count;
    return sum;
}

double TrafficCounts::faultShare() const {
    const qint64 all = total();
    // For example, 3 faults among 12 counted rows give 0.25.
    return all == 0 ? 0.0 : double(faults()) / double(all);
}

bool TrafficFilter::accepts(const TrafficRow& row) const {
    // The address is checked first, so a row from another address is hidden whatever its verdict.
    if (address && row.address != *address)
        return false;
    if (verdicts.all())
        return true;
    // With any verdict turned off, a row without a status (a request with no outcome) is hidden.
    return counted(row) && verdicts.test(size_t(trafficVerdictOf(row.outcome)));
}

TrafficLog::TrafficLog(qsizetype capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<qsizetype>(capacity, 1)) {
    // Single shot, and started only when idle: the first waiting row fixes the flush time, and
    // later rows do not push it back.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TrafficLog::flush);
}

void TrafficLog::append(const TrafficRow& row) {
    // A paused row is thrown away and only counted, but the timer still runs so that a flush
    // reports the new skipped count.
    if (paused_) {
        ++skipped_; // told at the next flush
        if (!flushTimer_.isActive())
            flushTimer_.start();
        return;
    }
    // A window's thread held up for long: the oldest waiting rows go as the ring would drop them.
    if (qsizetype(pending_.size()) >= capacity_) {
        // Because pending_ never exceeds capacity_, a batch never exceeds it either. A row dropped
        // here was already counted when it arrived, so counts_ still includes it.
        pending_.pop_front();
        ++dropped_;
    }
    if (counted(row))
        ++counts_.byVerdict[size_t(trafficVerdictOf(row.outcome))];
    addresses_.set(row.address);
    pending_.push_back(row);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

const TrafficRow& TrafficLog::atSequence(qint64 sequence) const {
    // The offset from the oldest row is added to head_. For example, with capacity 5, head_ 3 and
    // firstSequence_ 10, sequence 12 is in slot 0.
    return ring_[size_t((head_ + (sequence - firstSequence_)) % capacity_)];
}

void TrafficLog::flush() {
    flushTimer_.stop();
    if (pending_.empty()) {
        // With nothing waiting, views are told only if rows were skipped since they were last
        // told.
        if (skipped_ != skippedTold_) {
            skippedTold_ = skipped_;
            emit changed();
        }
        return;
    }
    std::deque<TrafficRow> batch;
    // The batch is taken whole, so pending_ is empty for rows that arrive from here on.
    batch.swap(pending_);

    // Out of the ring first: as many of the oldest as the batch needs room.
    const qsizetype incoming = qsizetype(batch.size());
    // For example, capacity 100, 95 kept and 10 incoming make 5 leave. Since incoming is at most
    // capacity_, leaving never exceeds size_.
    const qsizetype leaving = std::max<qsizetype>(0, size_ + incoming - capacity_);
    if (leaving > 0) {
        const qint64 newFirst = firstSequence_ + leaving;
        // Without a filter, view rows are the ring's rows, so the first `leaving` rows go. The
        // removal must begin before head_ and size_ change and end after.
        if (filter_.all()) {
            beginRemoveRows({}, 0, int(leaving - 1));
        } else {
            qsizetype hidden = 0;
            // shown_ is ascending, so the numbers that leave are a leading run.
            while (hidden < qsizetype(shown_.size()) && shown_[size_t(hidden)] < newFirst)
                ++hidden;
            if (hidden > 0)
                beginRemoveRows({}, 0, int(hidden - 1));
            shown_.erase(shown_.begin(), shown_.begin() + hidden);
            if (hidden > 0)
                endRemoveRows();
        }
        head_ = (head_ + leaving) % capacity_;
        size_ -= leaving;
        firstSequence_ = newFirst;
        dropped_ += leaving;
        if (filter_.all())
            endRemoveRows();
    }

    const auto place = [this](TrafficRow&& row) {
        // The slot after the newest row. Until the ring has wrapped, this slot equals
        // ring_.size(), so the vector is extended rather than written.
        const size_t slot = size_t((head_ + size_) % capacity_);
        if (slot == ring_.size())
            ring_.push_back(std::move(row)); // the ring grows until it is full
        else
            ring_[slot] = std::move(row);
        ++size_;
    };
    if (filter_.all()) {
        // Without a filter, the whole batch is appended at the bottom in one insertion.
        beginInsertRows({}, int(size_), int(size_ + incoming - 1));
        for (TrafficRow& row : batch)
            place(std::move(row));
        endInsertRows();
    } else {
        std::vector<qint64> accepted;
        for (TrafficRow& row : batch) {
            if (filter_.accepts(row))
                accepted.push_back(firstSequence_ + size_);
            place(std::move(row));
        }
        if (!accepted.empty()) {
            const int first = int(shown_.size());
            beginInsertRows({}, first, first + int(accepted.size()) - 1);
            shown_.insert(shown_.end(), accepted.begin(), accepted.end());
            endInsertRows();
        }
    }
    // The changed signal below covers the skipped count too.
    skippedTold_ = skipped_;
    emit changed();
}

void TrafficLog::setPaused(bool paused) {
    if (paused == paused_)
        return;
    // Runs while paused_ is still false. Resuming does not flush; rows arriving after that wait
    // for the timer.
    if (paused)
        flush(); // what came before the pause is kept
    paused_ = paused;
    emit changed();
}

void TrafficLog::clear() {
    beginResetModel();
    // Sequence numbers restart from 0, so numbers held from before the clear no longer name the
    // same rows.
    ring_ = {};
    head_ = 0;
    size_ = 0;
    firstSequence_ = 0;
    pending_.clear();
    flushTimer_.stop();
    shown_.clear();
    counts_ = {};
    addresses_.reset();
    dropped_ = 0;
    skipped_ = 0;
    skippedTold_ = 0;
    endResetModel();
    emit changed();
}

void TrafficLog::setFilter(const TrafficFilter& filter) {
    // An equal filter costs no model reset.
    if (filter == filter_)
        return;
    beginResetModel();
    filter_ = filter;
    rebuildShown();
    endResetModel();
}

void TrafficLog::rebuildShown() {
    // Without a filter, shown_ stays empty because view rows map straight onto the ring. With one,
    // every kept row is tested again.
    shown_.clear();
    if (filter_.all())
        return;
    for (qint64 sequence = firstSequence_; sequence < firstSequence_ + size_; ++sequence)
        if (filter_.accepts(atSequence(sequence)))
            shown_.push_back(sequence);
}

QList<quint8> TrafficLog::addresses() const {
    QList<quint8> out;
    // Walking the bits in order gives the addresses in ascending order.
    for (size_t address = 0; address < addresses_.size(); ++address)
        if (addresses_.test(address))
            out << quint8(address);
    return out;
}

const TrafficRow& TrafficLog::shownRow(int row) const {
    if (filter_.all())
        return ring_[size_t((head_ + row) % capacity_)];
    return atSequence(shown_[size_t(row)]);
}

qint64 TrafficLog::sequenceOf(int row) const {
    return filter_.all() ? firstSequence_ + row : shown_[size_t(row)];
}

int TrafficLog::shownRowOf(qint64 sequence) const {
    // Numbers that are dropped, or not yet given, are not shown anywhere.
    if (sequence < firstSequence_ || sequence >= firstSequence_ + size_)
        return -1;
    if (filter_.all())
        return int(sequence - firstSequence_);
    // shown_ is ascending, so a binary search finds the number if it passes the filter.
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), sequence);
    return at != shown_.end() && *at == sequence ? int(at - shown_.begin()) : -1;
}

int TrafficLog::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return int(filter_.all() ? size_ : qsizetype(shown_.size()));
}

int TrafficLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString TrafficLog::cellText(const TrafficRow& row, int column) {
    switch (column) {
    case TimeColumn:
        return trafficTimeText(row.atMs);
    case DirectionColumn:
        return directionText(row.direction);
    case AddressColumn:
        return addressText(row.address);
    case BytesColumn:
        return trafficBytesText(row.bytes);
    case VerdictColumn:
        return verdictText(row);
    case ReplyTimeColumn:
        // Only a reply with a measured, non-negative time shows one.
        return row.direction == TrafficDirection::Reply && row.replyMs >= 0 ? QString::number(row.replyMs)
                                                                            : QString();
    }
    return {};
}

bool TrafficLog::showsFault(const TrafficRow& row) {
    return counted(row) && trafficVerdictOf(row.outcome) != TrafficVerdict::Good;
}

const QColor& TrafficLog::faultColour() {
    return kFaultColour;
}

Qt::Alignment TrafficLog::alignment(int column) {
    if (column == AddressColumn || column == ReplyTimeColumn)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant TrafficLog::data(const QModelIndex& index, int role) const {
    // Rejects rows past the current count, whether the filter is on or off.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TrafficRow& row = shownRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == BytesColumn && !row.bytes.isEmpty()) {
            QStringList lines;
            // Sixteen bytes a line: for example, 40 bytes give lines of 16, 16 and 8.
            for (qsizetype at = 0; at < row.bytes.size(); at += kTooltipBytesALine)
                lines << trafficBytesText(row.bytes.mid(at, kTooltipBytesALine));
            return lines.join(u'\n');
        }
        // The raw status token, for rows that have a verdict or are replies.
        if (index.column() == VerdictColumn && (row.outcome || row.direction == TrafficDirection::Reply))
            return trafficStatusToken(row.outcome);
        return {};
    case Qt::ForegroundRole:
        if (showsFault(row))
            return kFaultColour;
        return {};
    case Qt::TextAlignmentRole:
        // Only the address and reply-time columns are aligned explicitly; the others use the
        // view's default.
        if (index.column() == AddressColumn || index.column() == ReplyTimeColumn)
            return QVariant::fromValue(alignment(index.column()));
        return {};
    default:
        return {};
    }
}

QVariant TrafficLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return QStringLiteral("时间");
    case DirectionColumn:
        return QStringLiteral("方向");
    case AddressColumn:
        return QStringLiteral("地址");
    case BytesColumn:
        return QStringLiteral("字节（十六进制）");
    case VerdictColumn:
        return QStringLiteral("结果");
    case ReplyTimeColumn:
        return QStringLiteral("应答时间 (ms)");
    }
    return {};
}
