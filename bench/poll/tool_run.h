// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "poll_case.h"

// Builds the real window on the offscreen platform with its real serial link on `device`
// (opened at start-up from comm.set, as for an engineer), starts "循环", lets it send
// `pollCase.polls` requests and presses "停止". Samples resident memory every `rssEvery` polls.
SideFigures runTool(const PollCase& pollCase, const QString& device, int rssEvery);
