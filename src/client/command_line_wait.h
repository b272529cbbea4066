// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/module_client.h"

#include <QEventLoop>
#include <optional>

// For the command-line program only: waits for one call's answer by running a local event loop.
// A window must never use it (its events would run inside the wait); it takes the callbacks.
// `start` gets the callback to pass to a ModuleClient call. Every call is answered in the end
// (a timeout at the latest), so this returns.
template <typename T, typename Start>
ClientAnswer<T> blockingAnswerForCommandLine(Start start) {
    std::optional<ClientAnswer<T>> answer;
    QEventLoop loop;
    start([&](const ClientAnswer<T>& a) {
        answer = a;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return *answer;
}
