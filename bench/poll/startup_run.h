// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// Start-up and memory of our window against a bare Qt Widgets window with the same fonts on the
// same platform, each a fresh process of bench-window-start.
struct StartupFigures {
    QString error;
    std::vector<double> oursMs; // process start to the window's first paint
    std::vector<double> bareMs;
    long oursPeakRssKb = 0; // after start-up and a few 24-register replies
    long barePeakRssKb = 0; // the floor: the bare window shown (median)
};

// `runs` start-ups of each, alternating; COM4 of ours leads to `device`.
StartupFigures runStartups(const QString& program, int runs, int polls, const QString& device);
