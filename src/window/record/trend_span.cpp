// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_span.h"

#include "record/flow_layout.h"

#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>

namespace {
constexpr double kSecondsADay = 24 * 3600;
constexpr int kTimeLabelGap = 24; // pixels between two time labels

class TimeTicker : public QCPAxisTickerDateTime {
public:
    explicit TimeTicker(QCPAxis* axis) : axis_(axis) {
        setDateTimeFormat(QStringLiteral("HH:mm:ss"));
        setDateTimeSpec(Qt::LocalTime);
    }

protected:
    double getTickStep(const QCPRange& range) override {
        // The widest label the format makes, each of its lines with wide digits.
        const QFontMetrics metrics(axis_->tickLabelFont());
        int widest = 0;
        const QDateTime sample(QDate(2000, 12, 28), QTime(20, 58, 58));
        for (const QString& line : sample.toString(mDateTimeFormat).split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int room = widest + kTimeLabelGap;
        const int pixels = axis_->axisRect()->width();
        // The library takes the tidy step nearest the ideal one, which can be shorter than it:
        // fewer ticks until each label has its room.
        const int asked = mTickCount;
        double step = range.size();
        for (int count = std::max(1, pixels / room); count >= 1; --count) {
            mTickCount = count;
            step = QCPAxisTickerDateTime::getTickStep(range);
            if (step * pixels >= room * range.size())
                break;
        }
        mTickCount = asked;
        return step;
    }

private:
    QCPAxis* axis_;
};
} // namespace

QSharedPointer<QCPAxisTicker> timeTicker(QCPAxis* time) {
    return QSharedPointer<TimeTicker>::create(time);
}

TrendSpanBar::TrendSpanBar(QCPAxis* time, QWidget* parent) : QWidget(parent), time_(time) {
    // Its own controls wrap too when the window is narrower than all of them.
    auto* row = new FlowLayout(this);
    const std::pair<Span, QString> spanTexts[] = {{Span::Minute, QStringLiteral("1 分钟")},
                                                  {Span::TenMinutes, QStringLiteral("10 分钟")},
                                                  {Span::Hour, QStringLiteral("1 小时")},
                                                  {Span::All, QStringLiteral("全部")}};
    for (const auto& [span, text] : spanTexts) {
        auto* button = new QPushButton(text, this);
        // Checked by hand: after a zoom or drag none is.
        button->setCheckable(true);
        buttons_[span] = button;
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, span = span] { setSpan(span); });
    }
    live_ = new QPushButton(QStringLiteral("返回实时"), this);
    live_->hide();
    row->addWidget(live_);
    live_->setObjectName("live");
    connect(live_, &QPushButton::clicked, this, [this] {
        if (liveOffered_)
            emit liveClicked();
        else
            setSpan(span_);
    });
    showChecked();
    // The engineer's own wheel or drag stops the axis from following the newest reading; a
    // click, on the legend or the curves, does not.
    connect(time_, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) {
            following_ = false;
            showChecked();
            emit changed();
        }
    });
}

void TrendSpanBar::setSpan(Span span) {
    span_ = span;
    following_ = true;
    showChecked();
    emit changed();
}

void TrendSpanBar::setLiveOffered(bool offered) {
    liveOffered_ = offered;
    showChecked();
}

void TrendSpanBar::showChecked() {
    for (auto& [span, button] : buttons_)
        button->setChecked(following_ && span == span_);
    live_->setVisible(liveOffered_ || !following_);
}

double TrendSpanBar::spanSeconds() const {
    switch (span_) {
    case Span::Minute:
        return 60;
    case Span::TenMinutes:
        return 600;
    case Span::Hour:
        return 3600;
    case Span::All:
        break;
    }
    return 0;
}

void TrendSpanBar::follow(double first, double last) {
    if (!following_)
        return;
    // A span longer than what was seen starts at the first reading, not in empty time.
    const double span = spanSeconds();
    double from = span > 0 ? std::max(first, last - span) : first;
    double to = last;
    if (to - from < 1)
        from = to - 1;
    // A little room after the newest point, and before the first when the view starts there:
    // a reading at either end is drawn whole, clear of the axis (a lone one is a dot).
    const double room = (to - from) * 0.02;
    if (from <= first)
        from -= room;
    to += room;
    settingRange_ = true;
    time_->setRange(from, to);
    settingRange_ = false;
}

bool spansDays(const QCPRange& view) {
    const auto day = [](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)).date();
    };
    return day(view.lower) != day(view.upper);
}

QString timeText(double seconds, const QCPRange& view) {
    const QString format =
        spansDays(view) ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss");
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000)).toString(format);
}

void showTimesFor(QCPAxis* time, bool withDate) {
    // Past a day, ticks at midnight would all read 00:00:00; over midnight, the date tells
    // which day a time is of.
    QString format = QStringLiteral("HH:mm:ss");
    if (time->range().size() > kSecondsADay)
        format = QStringLiteral("HH:mm\nyyyy-MM-dd");
    else if (withDate || spansDays(time->range()))
        format = QStringLiteral("HH:mm:ss\nyyyy-MM-dd");
    if (auto* ticker = dynamic_cast<QCPAxisTickerDateTime*>(time->ticker().data()))
        if (ticker->dateTimeFormat() != format)
            ticker->setDateTimeFormat(format);
}
