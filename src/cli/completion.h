// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Bash's completion of kr7300d's commands, options and option values, written from the option
// table as --help and the manual page are (printed by `kr7300d --completion bash`; the build
// installs it).
QString bashCompletion();
