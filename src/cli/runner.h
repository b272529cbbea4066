// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/invocation.h"

#include <QString>

// Runs one invocation to its end on the application's event loop and gives its exit status.
// Settings are looked for as the window looks for them, from `programDirectory`.
int runInvocation(const Invocation& invocation, const QString& programDirectory);
