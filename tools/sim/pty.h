// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// A pseudo-terminal in raw mode. The simulator keeps a slave descriptor open itself, so the
// master never sees a hang-up while the tool has the port closed, and the tool may reopen it.
struct PseudoTerminal {
    int master = -1; // non-blocking
    int slave = -1;
    QString path;
};

std::optional<PseudoTerminal> openPseudoTerminal(QString* error);
void closePseudoTerminal(PseudoTerminal& pty);
