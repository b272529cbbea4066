// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "poll_case.h"

// The same polls through the real serial link alone, without the window: the link's share of
// the request-to-display time, to tell it from the window's own handling.
SideFigures runLinkAlone(const PollCase& pollCase, const QString& device);
