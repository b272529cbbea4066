// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QCPAxis;

// The value axis: it fits the curves shown.
class TrendValueAxis : public QObject {
    Q_OBJECT
public:
    TrendValueAxis(QCPAxis* values, QObject* parent);

    // The lowest and highest value of the curves shown over the view; not finite when none.
    void fit(double low, double high);

private:
    QCPAxis* values_;
};
