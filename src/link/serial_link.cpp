// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_link.h"

Q_LOGGING_CATEGORY(lcLink, "kr7300.link")

QString settingsText(qint32 rate) {
    // For 19200 this gives "19200,N,8,1": no parity, eight data bits and one stop bit.
    return QString::number(rate) + QStringLiteral(",N,8,1");
}

void resetSerialControl(SerialLink& link) {
    link.setInBufferCount(0);
    link.setOutBufferCount(0);
    link.setRThreshold(1);
}
