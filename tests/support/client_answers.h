// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/module_client.h"

#include <QString>
#include <optional>

// One call's answer, once it has come.
template <typename T>
struct Answered {
    std::optional<ClientAnswer<T>> answer;
    ModuleClient::Done<T> done() {
        return [this](const ClientAnswer<T>& a) { answer = a; };
    }
};

// "None", "Timeout", ... or, for a bad reply, its fault: "CrcWrong", "Exception", ...
template <typename T>
QString outcomeOf(const ClientAnswer<T>& answer) {
    if (answer.error != ClientError::BadReply)
        return QString::fromLatin1(clientErrorName(answer.error));
    return QString::fromLatin1(replyFaultName(*answer.verdict.fault));
}
