// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_export.h"

#include <qcustomplot.h>

bool saveTrendPng(QCustomPlot* plot, const QString& path) {
    return plot->savePng(path);
}
