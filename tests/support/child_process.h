// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

// Ends a peer the test started: asked first (SIGTERM), killed when it does not go within
// `waitMs`. Bounded either way.
inline void endChild(QProcess& process, int waitMs = 3000) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs))
        process.kill();
    process.waitForFinished(waitMs);
}
