// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_value_axis.h"

#include "record/flow_layout.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// Wider than any temperature a module reports.
constexpr double kLowest = -500;
constexpr double kHighest = 500;
} // namespace

TrendValueAxis::TrendValueAxis(QCustomPlot* plot, QWidget* parent)
    : QWidget(parent), plot_(plot), values_(plot->yAxis) {
    automatic_ = new QCheckBox(QStringLiteral("自动"), this);
    automatic_->setObjectName("valueAxisAutomatic");
    automatic_->setChecked(true);
    automatic_->setToolTip(QStringLiteral("纵轴随显示的曲线自动缩放；输入上下限或 Ctrl+滚轮则固定"));
    const auto spin = [this](const char* name) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(name);
        box->setRange(kLowest, kHighest);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" °C"));
        box->setKeyboardTracking(false);
        return box;
    };
    low_ = spin("valueAxisLow");
    high_ = spin("valueAxisHigh");
    // Its own controls wrap too when the window is narrower than all of them.
    auto* row = new FlowLayout(this);
    row->addWidget(new QLabel(QStringLiteral("纵轴"), this));
    row->addWidget(automatic_);
    row->addWidget(low_);
    row->addWidget(new QLabel(QStringLiteral("至"), this));
    row->addWidget(high_);

    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            setLimits(low_->value(), high_->value());
        emit changed();
    });
    connect(low_, &QDoubleSpinBox::valueChanged, this, [this] { setLimits(low_->value(), high_->value()); });
    connect(high_, &QDoubleSpinBox::valueChanged, this, [this] { setLimits(low_->value(), high_->value()); });
    // Ctrl turns the wheel to the value axis; the axis rect zooms before the wheel's own signal
    // is done, so the direction is set as the event comes in.
    connect(plot_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* event) {
        plot_->axisRect()->setRangeZoom(event->modifiers() & Qt::ControlModifier ? Qt::Vertical
                                                                                 : Qt::Horizontal);
    });
    connect(values_, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (settingRange_)
            return;
        // Zoomed by hand: fixed where it was put.
        {
            const QSignalBlocker quiet(automatic_);
            automatic_->setChecked(false);
        }
        showLimits();
        emit changed();
    });
    showLimits();
}

bool TrendValueAxis::automatic() const {
    return automatic_->isChecked();
}

void TrendValueAxis::setAutomatic(bool automatic) {
    automatic_->setChecked(automatic);
}

void TrendValueAxis::setLimits(double low, double high) {
    if (!(low < high))
        return;
    {
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(false);
    }
    settingRange_ = true;
    values_->setRange(low, high);
    settingRange_ = false;
    showLimits();
    emit changed();
}

void TrendValueAxis::showLimits() {
    const QSignalBlocker quietLow(low_), quietHigh(high_);
    low_->setValue(values_->range().lower);
    high_->setValue(values_->range().upper);
}

void TrendValueAxis::fit(double low, double high, int clearBelow) {
    if (!automatic() || !std::isfinite(low) || !std::isfinite(high))
        return;
    const double margin = std::max(0.5, (high - low) * 0.05);
    // Below, room enough for `clearBelow` pixels of the axis's height, as long as the curves
    // keep most of it.
    const int height = values_->axisRect()->height();
    double below = margin;
    if (clearBelow > 0 && height > 3 * clearBelow)
        below = std::max(margin, (high - low + margin) * clearBelow / double(height - clearBelow));
    settingRange_ = true;
    values_->setRange(low - below, high + margin);
    settingRange_ = false;
    showLimits();
}
