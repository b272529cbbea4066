// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/answers.h"

#include "module/requests.h"

#include <algorithm>
#include <iterator>

namespace {

// Only link-side errors reach this. Any error other than NotOpen, WriteFailed and Cancelled,
// LinkLost among them, reads as a lost port.
ReplyStatus linkStatus(ClientError error) {
    switch (error) {
    case ClientError::NotOpen:
        return ReplyStatus::NotOpen;
    case ClientError::WriteFailed:
        return ReplyStatus::WriteFailed;
    case ClientError::Cancelled:
        return ReplyStatus::Cancelled;
    default:
        return ReplyStatus::PortLost;
    }
}

} // namespace

// A successful answer keeps the default Ok outcome and severity and returns before severity is
// derived. Every fault sets an outcome and then takes its severity from exitStatusOf at the end.
Answer answerOf(const ClientAnswer<ModuleReply>& answer, const QString& linkError) {
    Answer out;
    switch (answer.error) {
    case ClientError::None:
        out.reply = answer.value;
        return out;
    case ClientError::Timeout:
        out.outcome = {ReplyStatus::NoReply};
        break;
    case ClientError::BadReply:
        out.outcome = replyOutcomeOf(answer.verdict);
        if (out.outcome.status == ReplyStatus::Ok) // a bad reply without its fault: none is known
            out.outcome = {ReplyStatus::Malformed};
        // The raw byte is cast to quint8 so the address prints unsigned: a byte of 200 reads
        // "200", not "-56". An empty raw reply leaves the detail empty.
        if (out.outcome.status == ReplyStatus::OtherAddress && !answer.reply.isEmpty())
            out.detail = QString::number(quint8(answer.reply.at(kAddressOffset)));
        break;
    case ClientError::LineBusy:
        out.outcome = {ReplyStatus::LineBusy};
        break;
    case ClientError::PortError:
        out.outcome = {ReplyStatus::PortError};
        out.detail = linkError;
        break;
    case ClientError::NotOpen:
    case ClientError::WriteFailed:
    case ClientError::LinkLost:
    case ClientError::Cancelled:
        out.outcome = {linkStatus(answer.error)};
        // Every run opens its port first: found closed later with a reason, the port was lost
        // between two requests (the link closes it once on a loss).
        if (answer.error == ClientError::NotOpen && !linkError.isEmpty())
            out.outcome = {ReplyStatus::PortLost};
        // A cancel carries no reason, so its detail stays empty.
        if (answer.error != ClientError::Cancelled)
            out.detail = linkError;
        break;
    }
    out.severity = exitStatusOf(out.outcome.status);
    return out;
}

ExitStatus exitStatusOf(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::Ok:
        return ExitStatus::Ok;
    case ReplyStatus::NoReply:
    case ReplyStatus::LineBusy:
    case ReplyStatus::GatewayNoPath:
    case ReplyStatus::GatewayNoReply:
        return ExitStatus::NoAnswer;
    case ReplyStatus::NotOpen:
    case ReplyStatus::WriteFailed:
    case ReplyStatus::PortLost:
    case ReplyStatus::PortError:
    case ReplyStatus::Cancelled:
        return ExitStatus::PortUnavailable;
    case ReplyStatus::CutShort:
    case ReplyStatus::TooLong:
    case ReplyStatus::CrcWrong:
    case ReplyStatus::OtherAddress:
    case ReplyStatus::OtherFunction:
    case ReplyStatus::Exception:
    case ReplyStatus::Malformed:
    case ReplyStatus::EchoDiffers:
        return ExitStatus::BadAnswer;
    }
    // Reached only for a value outside the listed enumerators; it is treated as a bad answer.
    return ExitStatus::BadAnswer;
}

QString garbledStatusWords() {
    QStringList words;
    for (ReplyStatus status : kGarbledStatuses)
        words << replyStatusToken(status);
    // Joins every token but the last with commas and puts "or" before the last, so the three
    // garbled statuses read "a, b or c". The list must not be empty for last() to be valid, and
    // kGarbledStatuses holds three.
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.last();
}

// True only when the expected reply accepts any address, as a broadcast does, and the outcome is
// one of the garbled statuses.
bool garbledBroadcast(const ModuleRequest& request, const Answer& answer) {
    return expectedReply(request).anyAddress &&
           std::find(std::begin(kGarbledStatuses), std::end(kGarbledStatuses), answer.outcome.status) !=
               std::end(kGarbledStatuses);
}

// Ranks Ok 0, NoAnswer 1, BadAnswer 2, and any other status, PortUnavailable among them, 3.
ExitStatus worse(ExitStatus a, ExitStatus b) {
    const auto rank = [](ExitStatus s) {
        switch (s) {
        case ExitStatus::Ok:
            return 0;
        case ExitStatus::NoAnswer:
            return 1;
        case ExitStatus::BadAnswer:
            return 2;
        default:
            return 3;
        }
    };
    // On a tie the first argument is kept, so worse(BadAnswer, NoAnswer) stays BadAnswer.
    return rank(b) > rank(a) ? b : a;
}
