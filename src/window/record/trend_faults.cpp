// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_faults.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

enum class Kind { Silence, Garbled, Refused, Stranger, Port };

Kind kindOf(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::NoReply:
    case ReplyStatus::GatewayNoReply: // the gateway heard nothing from the module
    case ReplyStatus::Cancelled:
        return Kind::Silence;
    case ReplyStatus::CutShort:
    case ReplyStatus::TooLong:
    case ReplyStatus::CrcWrong:
    case ReplyStatus::Malformed:
    case ReplyStatus::EchoDiffers:
        return Kind::Garbled;
    case ReplyStatus::Exception:
        return Kind::Refused;
    case ReplyStatus::OtherAddress:
    case ReplyStatus::OtherFunction:
        return Kind::Stranger;
    case ReplyStatus::Ok:
    case ReplyStatus::NotOpen:
    case ReplyStatus::WriteFailed:
    case ReplyStatus::PortLost:
    case ReplyStatus::LineBusy:
    case ReplyStatus::PortError:
    case ReplyStatus::GatewayNoPath:
        break;
    }
    return Kind::Port;
}
} // namespace

TrendFaultTicks::TrendFaultTicks(QCustomPlot* plot) : QCPLayerable(plot) {
    // Over the curves, under the cursors.
    setLayer(QStringLiteral("main"));
}

QColor TrendFaultTicks::colour(ReplyStatus status) {
    switch (kindOf(status)) {
    case Kind::Silence:
        return QColor(128, 128, 128);
    case Kind::Garbled:
        return QColor(230, 120, 0);
    case Kind::Refused:
        return QColor(200, 0, 0);
    case Kind::Stranger:
        return QColor(0, 90, 220);
    case Kind::Port:
        break;
    }
    return QColor(0, 0, 0);
}

QString TrendFaultTicks::key() {
    return QStringLiteral("时间轴上的刻度是失败的轮询：灰 无应答，橙 应答不完整或校验错，红 异常应答，"
                          "蓝 其他地址或功能码应答，黑 串口故障");
}

void TrendFaultTicks::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

QRect TrendFaultTicks::clipRect() const {
    return mParentPlot->axisRect()->rect();
}

void TrendFaultTicks::draw(QCPPainter* painter) {
    QCPAxis* time = mParentPlot->xAxis;
    const QRect area = mParentPlot->axisRect()->rect();
    // Up from the time axis; one tick a pixel column and kind is all the eye can see. Kinds that
    // share a column stand on one another, so none hides another.
    int lastX = std::numeric_limits<int>::min();
    std::vector<QColor> column; // the kinds drawn in it so far, bottom up
    for (const Tick& tick : ticks_) {
        if (!time->range().contains(tick.time))
            continue;
        const int x = qRound(time->coordToPixel(tick.time));
        const QColor colour = TrendFaultTicks::colour(tick.status);
        if (x != lastX) {
            lastX = x;
            column.clear();
        } else if (std::find(column.begin(), column.end(), colour) != column.end()) {
            continue;
        }
        const int bottom = area.bottom() - int(column.size()) * kTickPixels;
        painter->fillRect(QRect(x, bottom - kTickPixels + 1, 2, kTickPixels), colour);
        column.push_back(colour);
    }
}
