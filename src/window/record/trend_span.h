// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <map>

class QCPAxis;
class QCPAxisTicker;
class QPushButton;

// The time axis's span: buttons of the spans up to the newest reading, which the axis follows
// until the engineer zooms or drags it; then no button is checked, and "返回实时" brings back
// the span chosen last. Its tick labels tell the times apart over what is shown.
class TrendSpanBar : public QWidget {
    Q_OBJECT
public:
    enum class Span { Minute, TenMinutes, Hour, All };

    TrendSpanBar(QCPAxis* time, QWidget* parent);

    // This span up to the newest reading; the axis follows it again.
    void setSpan(Span span);
    Span span() const { return span_; }
    bool following() const { return following_; }
    // The span's range up to `last`, reaching back no further than `first`, with a little room
    // beyond each end that holds a reading, when following.
    void follow(double first, double last);
    // "返回实时" offered whatever the axis does (an earlier recording shown), or only once the
    // engineer moved the axis.
    void setLiveOffered(bool offered);

signals:
    // What the axis shows changed: a redraw is due.
    void changed();
    void liveClicked();

private:
    double spanSeconds() const;
    void showChecked();

    QCPAxis* time_;
    std::map<Span, QPushButton*> buttons_;
    QPushButton* live_;
    Span span_ = Span::TenMinutes;
    bool following_ = true; // the time axis follows the newest reading
    bool settingRange_ = false;
    bool liveOffered_ = false;
};

class QCPRange;

// The time axis's ticks: as many as its width holds with a gap between labels, whatever their
// format, so a narrow plot never has labels run into each other.
QSharedPointer<QCPAxisTicker> timeTicker(QCPAxis* time);
// Tick labels that tell the times apart over what the axis shows, with the date whenever it
// spans midnight, or always.
void showTimesFor(QCPAxis* time, bool withDate = false);
// A time as the readout says it over this view: with the date when the view spans midnight.
QString timeText(double seconds, const QCPRange& view);
// Whether a view runs over midnight, local time.
bool spansDays(const QCPRange& view);
