// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/answers.h"

#include "module/requests.h"

#include <algorithm>
#include <iterator>

Answer answerOf(const ClientAnswer<ModuleReply>& answer, const QString& linkError) {
    Answer out;
    out.outcome = clientOutcome(answer.error, answer.verdict);
    switch (answer.error) {
    case ClientError::None:
        out.reply = answer.value;
        return out;
    case ClientError::Timeout:
    case ClientError::LineBusy:
    case ClientError::Cancelled:
        break;
    case ClientError::BadReply:
        if (out.outcome.status == ReplyStatus::OtherAddress && !answer.reply.isEmpty())
            out.detail = QString::number(quint8(answer.reply.at(kAddressOffset)));
        break;
    case ClientError::NotOpen:
        // Every run opens its port first: found closed later with a reason, the port was lost
        // between two requests (the link closes it once on a loss).
        if (!linkError.isEmpty())
            out.outcome = {ReplyStatus::PortLost};
        out.detail = linkError;
        break;
    case ClientError::PortError:
    case ClientError::WriteFailed:
    case ClientError::LinkLost:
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
    return ExitStatus::BadAnswer;
}

QString garbledStatusWords() {
    QStringList words;
    for (ReplyStatus status : kGarbledStatuses)
        words << replyStatusToken(status);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.last();
}

bool garbledBroadcast(const ModuleRequest& request, const Answer& answer) {
    return expectedReply(request).anyAddress &&
           std::find(std::begin(kGarbledStatuses), std::end(kGarbledStatuses), answer.outcome.status) !=
               std::end(kGarbledStatuses);
}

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
    return rank(b) > rank(a) ? b : a;
}
