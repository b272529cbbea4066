// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a recording in the record window: any file content gives a read that either failed
// whole (nothing taken) or took rows and skipped the rest, with only finite temperatures in the
// trend history, broken only where a sample says so.

#include "record/recording_file.h"
#include "input_file.h"
#include "record/module_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input(QStringLiteral("recording.csv"));
    ModuleHistories modules;
    const RecordingRead read = readRecording(input.write(data, size), modules);
    require(read.rows >= 0 && read.skipped >= 0);
    if (!read.error.isEmpty()) {
        require(read.rows == 0 && read.skipped == 0);
        require(modules.empty());
        return 0;
    }
    // Every row is taken or skipped, and a row is a line: no more of them than lines in the file.
    const qint64 lines = qint64(std::count(data, data + size, uint8_t('\n'))) + 1;
    require(read.rows + read.skipped <= lines);
    if (read.rows == 0)
        require(modules.empty());
    std::vector<TrendHistory::Point> points;
    for (const quint8 address : modules.addresses()) {
        const TrendHistory& history = modules.find(address)->trend();
        for (const int sensor : history.sensors()) {
            const auto* samples = history.samples(sensor);
            require(samples && !samples->empty() && !samples->front().isBreak() &&
                    !samples->back().isBreak());
            double time = samples->front().time;
            qint64 breaks = 0;
            for (const TrendHistory::Sample& sample : *samples) {
                require(std::isfinite(sample.time) && sample.time >= time);
                if (sample.isBreak())
                    ++breaks;
                else
                    require(std::isfinite(sample.min) && std::isfinite(sample.max));
                time = sample.time;
            }
            // What the plot draws of it: finite points, and a NaN only where a curve breaks.
            history.decimate(sensor, history.firstTime() - 1.0, history.lastTime() + 1.0, 64, points);
            require(qint64(points.size()) <= 2 * 64 + 2 + 3 * breaks);
            for (const TrendHistory::Point& point : points)
                require(std::isfinite(point.time) && (std::isfinite(point.value) || breaks > 0));
        }
    }
    return 0;
}
