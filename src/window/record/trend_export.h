// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/trend_faults.h"

#include <QString>
#include <functional>
#include <vector>

class QCPRange;
class QCustomPlot;
class TrendHistory;

// What an export shows: the module, the port it was read on, the view.
struct TrendSubject {
    int address = 0; // none known: 0
    QString port;
};

// The name proposed for an export of the view ending at `time`: "地址7-2026-12-17-0945.png".
QString proposedExportName(const TrendSubject& subject, double time, const QString& suffix);
// `path`, with ".suffix" added when it does not end so.
QString withSuffix(const QString& path, const QString& suffix);
// The title over an exported picture: module, port, the view's dates and times, and its span.
QString exportTitle(const TrendSubject& subject, const QCPRange& view);

// The plot as it stands under `title`, with the date on its time axis, as a PNG file. `beside`,
// when given, puts what the picture shows beside the curves (a legend), fitted to the height
// the title leaves, and returns the width that takes, which the picture adds to the plot's.
bool saveTrendPng(QCustomPlot* plot, const QString& path, const QString& title,
                  const std::function<int(int height)>& beside = {});

// The readings of `history` from t0 to t1, and the polls that failed then, as a recording of
// module `address` (recording_file.h): a row a poll. Empty when written, else why not.
QString saveTrendCsv(const TrendHistory& history, int address, double t0, double t1,
                     const std::vector<TrendFaultTicks::Tick>& faults, const QString& path,
                     qint64* rows = nullptr);
