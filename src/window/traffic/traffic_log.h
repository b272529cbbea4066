// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/traffic_row.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <array>
#include <bitset>
#include <deque>
#include <optional>
#include <vector>

// The row whole, as the window shows the one clicked: time, direction, address, verdict, reply
// time and the count of bytes on a line, then every byte.
QString trafficDetailText(const TrafficRow& row);

// What the counts and the filter tell apart; every status outside the first six is Other.
enum class TrafficVerdict : quint8 { Good, Crc, Silence, Exception, CutShort, OtherAddress, Other };
inline constexpr int kTrafficVerdicts = 7;
TrafficVerdict trafficVerdictOf(const std::optional<ReplyOutcome>& outcome);

// Running counts since the log was cleared, of every row that carries a status (each reply,
// and each request that could not be written), the rows no longer kept included.
struct TrafficCounts {
    std::array<qint64, kTrafficVerdicts> byVerdict{};
    qint64 of(TrafficVerdict verdict) const { return byVerdict[size_t(verdict)]; }
    qint64 total() const;
    qint64 faults() const { return total() - of(TrafficVerdict::Good); }
    // Faults among all; 0 before the first.
    double faultShare() const;
};

// The rows shown: a set of verdicts (a request without a status has none, and shows only when
// every verdict does) and one address or any.
struct TrafficFilter {
    std::bitset<kTrafficVerdicts> verdicts = std::bitset<kTrafficVerdicts>().set();
    std::optional<quint8> address;
    bool all() const { return verdicts.all() && !address; }
    bool accepts(const TrafficRow& row) const;
    bool operator==(const TrafficFilter&) const = default;
};

// The traffic log: the last `capacity` rows in a ring, older ones dropped and counted; rows
// handed in wait until the next flush, at most kFlushInterval later, and reach the views in one
// batch, so that a view is told and redrawn four times a second however fast the line runs: as
// often as an eye reads rows that stream, and rarely enough that drawing them costs little.
class TrafficLog : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultCapacity = 100'000;
    static constexpr std::chrono::milliseconds kFlushInterval{250};
    enum Column { TimeColumn, DirectionColumn, AddressColumn, BytesColumn, VerdictColumn, ReplyTimeColumn };
    static constexpr int kColumns = 6;

    explicit TrafficLog(qsizetype capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Cheap: the row waits for the next flush. Nothing is taken while paused.
    void append(const TrafficRow& row);
    // The rows waiting into the ring, the counts and the views; the timer calls it.
    void flush();

    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // Rows that came while paused, since the last clear.
    qint64 skipped() const { return skipped_; }
    // Empties the ring and the counts.
    void clear();
    void setFilter(const TrafficFilter& filter);
    const TrafficFilter& filter() const { return filter_; }

    const TrafficCounts& counts() const { return counts_; }
    // Rows pushed out of the ring since the last clear.
    qint64 dropped() const { return dropped_; }
    // Rows in the ring, shown or not.
    qsizetype kept() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    // The addresses of the rows since the last clear, ascending.
    QList<quint8> addresses() const;
    // A row as shown, in order.
    const TrafficRow& shownRow(int row) const;
    // A row's number, its own while the log keeps it, whatever is dropped or filtered; until a clear.
    qint64 sequenceOf(int row) const;
    // Where the row of that number is shown; -1 where it is not (filtered out, or no longer kept).
    int shownRowOf(qint64 sequence) const;

    // What a cell shows, as data() gives it: its text, whether it is red (a fault), its alignment.
    static QString cellText(const TrafficRow& row, int column);
    static bool showsFault(const TrafficRow& row);
    // The colour of a row that shows a fault.
    static const QColor& faultColour();
    static Qt::Alignment alignment(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // After a flush that took rows or skipped some while paused, a clear, or a pause: the counts,
    // drops, rows skipped and addresses may differ.
    void changed();

private:
    const TrafficRow& atSequence(qint64 sequence) const;
    void rebuildShown();

    qsizetype capacity_;
    std::vector<TrafficRow> ring_; // grows to capacity_, then wraps
    qsizetype head_ = 0;           // the oldest row's slot
    qsizetype size_ = 0;           // rows in the ring
    qint64 firstSequence_ = 0;     // the oldest row's number since the log began
    std::deque<TrafficRow> pending_;
    // With a filter, the numbers of the rows shown, oldest first; unused without one.
    std::deque<qint64> shown_;
    TrafficFilter filter_;
    TrafficCounts counts_;
    std::bitset<256> addresses_;
    qint64 dropped_ = 0;
    qint64 skipped_ = 0;
    qint64 skippedTold_ = 0; // skipped_ as the views were last told it
    bool paused_ = false;
    QTimer flushTimer_;
};
