// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange_rig.h"
#include "polling/register_polling.h"

#include <QByteArray>
#include <QLineEdit>

// The polling feature on the real form and protocol, with a fake port that is open and a port
// selection already made.
struct PollingRig : ExchangeRig {
    RegisterPolling polling{form, link, dialogs, sendSequence, reception};

    PollingRig() { form.state.PortReady = true; }

    void setFields(const QString& station, const QString& function, const QString& start,
                   const QString& count) {
        form.txtStationID->setText(station);
        form.txtFunID->setText(function);
        form.txtStartID->setText(start);
        form.txtDataLength->setText(count);
    }

    void paintAllBoxes(const QColor& color, const QString& text) {
        for (QLineEdit* box : form.txtValue) {
            box->setText(text);
            Form::setForeColor(box, color);
        }
    }
};

// A register reply: address 1, function 3, byte count, the words high byte first, and two
// CRC bytes, which the tool never checks.
inline QByteArray registerReply(const QList<int>& words) {
    QByteArray reply;
    reply.append(char(0x01)).append(char(0x03)).append(char(words.size() * 2));
    for (int word : words)
        reply.append(char((word >> 8) & 0xFF)).append(char(word & 0xFF));
    reply.append(char(0x12)).append(char(0x34));
    return reply;
}
