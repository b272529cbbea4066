// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/exit_status.h"
#include "client/module_client.h"
#include "module/reply_status.h"

#include <QString>
#include <optional>

// A request's answer as the commands see it: the reply's value, or the fault as the one
// vocabulary names it, with its detail and the exit status it leads to.
struct Answer {
    ReplyOutcome outcome;                 // ok, or why there is no value
    QString detail;                       // other-address: the address that answered; a lost port: the reason
    ExitStatus severity = ExitStatus::Ok; // NoAnswer, BadAnswer, PortUnavailable for faults
    std::optional<ModuleReply> reply;

    bool ok() const { return severity == ExitStatus::Ok; }
    QString status() const { return replyStatusToken(outcome); }
};

// The client's answer so; `linkError` is the link's reason for a port that failed or went away.
Answer answerOf(const ClientAnswer<ModuleReply>& answer, const QString& linkError);

// The exit status a status leads to: no-reply 4; a spoilt or refused answer 5; the port 3.
ExitStatus exitStatusOf(ReplyStatus status);

// The statuses of a garbled answer: every module on the line answers a broadcast, and two at
// once spoil each other's reply so.
inline constexpr ReplyStatus kGarbledStatuses[] = {ReplyStatus::CrcWrong, ReplyStatus::CutShort,
                                                   ReplyStatus::TooLong};
// "crc, short or too-long"
QString garbledStatusWords();
// Whether a broadcast's answer came garbled.
bool garbledBroadcast(const ModuleRequest& request, const Answer& answer);

// The worse of two outcomes for the exit status: a lost port over a bad answer over no answer.
ExitStatus worse(ExitStatus a, ExitStatus b);
