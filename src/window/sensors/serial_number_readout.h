// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Dialogs;
class Form;
class Reception;
class SendSequence;
struct SerialNumberTables;

// Reading the stored serial numbers back: "读单个" once, "读全部" on Timer6, the replies listed in
// TXTSN and kept in SnTable, and "保存序列号" into a list file.
class SerialNumberReadout {
public:
    // Registers the serial-number read reply handler with `reception`.
    SerialNumberReadout(Form& form, Dialogs& dialogs, SendSequence& send, Reception& reception,
                        SerialNumberTables& tables, QString programDirectory);

    void cmdReadSensorIDClick(); // "读单个"; also every Timer6 tick
    void cmdReadSNAllClick();    // "读全部"
    void Timer6Tick();
    void cmdSaveSnClick(); // "保存序列号"

    // The handling of a serial-number read reply (CmdMode 3).
    void serialNumberReadReply(const QByteArray& reply);

    // The tooltips of "读单个" and "读全部": where a read stops, as the box now stands.
    void showReadLimit();

private:
    void showMessage(const QString& text, const QString& title = {});
    // A read that cannot go out stops a running read-all sequence before saying so, so a
    // sequence shows the message once and not at every tick.
    void refuseRead(const QString& text);

    Form& form_;
    Dialogs& dialogs_;
    SendSequence& send_;
    SerialNumberTables& tables_;
    QString programDirectory_;

    // The read-all sequence of 24 ended by turning the counter from 25 into "24"; while the box
    // still shows that "24", a save writes all 24 entries instead of 23.
    bool endedAfterAll_ = false;
    // While one of our boxes is open (a nested event loop), Timer6 ticks are skipped whole.
    bool messageOpen_ = false;
    QObject context_; // of the connections that keep the tooltips current; goes first
};
