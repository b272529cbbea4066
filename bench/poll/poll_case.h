// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// One line speed, register count and interval, polled `polls` times.
struct PollCase {
    int baud = 19200;
    int registers = 1;
    int intervalMs = 100;
    int polls = 100;
};

struct RssSample {
    int polls = 0;
    long rssKb = 0;
};

// What one side (our window, or mbpoll) did with a case.
struct SideFigures {
    QString error;                      // empty when the side ran
    int sent = 0;                       // requests written
    int shown = 0;                      // replies on screen, complete and correct
    std::vector<double> latencyMs;      // request to display, one per reply shown
    std::vector<double> handlingMs;     // our window: from the port's receive event to the reply on screen
    std::vector<double> paintMs;        // request to the first repaint after it (our window only)
    std::vector<double> periodMs;       // between successive requests
    std::vector<double> missedPeriodMs; // our window: from each unanswered request to the next one
    std::vector<double> cpuMs;          // CPU time of each poll, request to request
    double cpuMsPerPoll = 0;            // steady state, start-up excluded
    double startupCpuMs = 0;            // mbpoll: a one-poll run, start to exit
    long peakRssKb = 0;
    long rssBeforeKb = 0; // our window: current resident memory around the run
    long rssAfterKb = 0;
    std::vector<RssSample> rss; // sampled during the run
    QStringList messages;       // message boxes our window raised, mbpoll's complaints (none expected)
};
