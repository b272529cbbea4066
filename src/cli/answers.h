// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"
#include "client/module_client.h"

#include <QString>
#include <optional>

// A request's answer as the commands see it: the reply's value, or the fault by its name in
// kr7300d's output and by the exit status it leads to.
struct Answer {
    QString status = QStringLiteral("ok"); // or "timeout", "crc", "short", "exception-02", ...
    ExitStatus severity = ExitStatus::Ok;  // NoAnswer, BadAnswer, PortUnavailable for faults
    std::optional<ModuleReply> reply;
    QString detail; // for a lost port, the system's reason

    bool ok() const { return severity == ExitStatus::Ok; }
};

// The client's answer so; `linkError` is the link's reason for a port that went away.
Answer answerOf(const ClientAnswer<ModuleReply>& answer, const QString& linkError);

// The worse of two outcomes for the exit status: a lost port over a bad answer over no answer.
ExitStatus worse(ExitStatus a, ExitStatus b);
