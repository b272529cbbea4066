// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange_rig.h"
#include "sensors/serial_number_readout.h"
#include "sensors/serial_number_tables.h"
#include "sensors/serial_number_writeback.h"

#include <QByteArray>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

// The serial-number features on the real form and protocol, with a fake port that is open.
struct SensorsRig : ExchangeRig {
    QTemporaryDir programDirectory;
    SerialNumberTables tables;
    SerialNumberReadout readout{form, dialogs, sendSequence, reception, tables, programDirectory.path()};
    SerialNumberWriteback writeback{form, dialogs, sendSequence, reception, tables, programDirectory.path()};

    SensorsRig() {
        form.txtStationID->setText(QStringLiteral("1")); // as start-up leaves it
    }

    // A tick of Timer6 or Timer3, as the timer gives it: none while it is stopped.
    void tick6() {
        if (form.Timer6->isTicking())
            readout.Timer6Tick();
    }
    void tick3() {
        if (form.Timer3->isTicking())
            writeback.Timer3Tick();
    }

    QString path(const QString& name) const { return programDirectory.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // TXTSN as a person reads it: CR LF ends a line.
    QString txtsn() const { return form.TXTSN->toPlainText(); }
};

// A serial-number reply: address, function, byte count 08, the eight bytes, two CRC bytes that the
// tool never checks.
inline QByteArray serialReply(quint8 address, quint8 function, const char* serialHex) {
    QByteArray reply;
    reply.append(char(address)).append(char(function)).append(char(0x08));
    reply += QByteArray::fromHex(QByteArray(serialHex).replace(' ', ""));
    reply.append(char(0x5A)).append(char(0xA5));
    return reply;
}

// A text as TXTSN shows it: CR LF as line ends.
inline QString lines(const QString& text) {
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
