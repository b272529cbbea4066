// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCustomPlot;

// The plot as it stands, as a PNG file.
bool saveTrendPng(QCustomPlot* plot, const QString& path);
