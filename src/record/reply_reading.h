// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <vector>

// Stand-in for the module library's reply reading, until it lands: what a register read
// asked for, and the verdict on the bytes that came back.
struct RegisterReadRequest {
    quint8 address = 0;
    quint8 function = 0;
    quint16 start = 0;
    quint16 count = 0;
};

// The request a frame the window wrote stands for; nothing for a frame that is no register read.
std::optional<RegisterReadRequest> registerReadRequest(const QByteArray& frame);

enum class ReplyFault { None, CutShort, CrcWrong, OtherAddress, OtherFunction, Exception };

struct RegisterReadReply {
    ReplyFault fault = ReplyFault::None;
    quint8 exceptionCode = 0;
    std::vector<quint16> words; // only for a good reply
};

RegisterReadReply readRegisterReply(const RegisterReadRequest& request, const QByteArray& reply);
