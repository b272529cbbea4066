// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "module/reply_status.h"
#include "record/poll.h"

#include <QColor>
#include <qcustomplot.h>
#include <vector>

// Polls that failed, marked on the time axis: a tick at each, coloured by its kind; kinds that
// fall in one pixel column stand on one another.
class TrendFaultTicks : public QCPLayerable {
    Q_OBJECT
public:
    using Tick = FailedPoll;

    // A tick's height; the curves keep above it.
    static constexpr int kTickPixels = 12;

    explicit TrendFaultTicks(QCustomPlot* plot);

    // The ticks of the view, oldest first.
    void setTicks(std::vector<Tick> ticks) { ticks_ = std::move(ticks); }
    const std::vector<Tick>& ticks() const { return ticks_; }

    // A kind of failure's colour, and the words for them all, for a tooltip.
    static QColor colour(ReplyStatus status);
    static QString key();

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    std::vector<Tick> ticks_;
};
