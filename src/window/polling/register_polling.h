// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class Dialogs;
class Form;
class Reception;
class SendSequence;
class SerialLink;

// The register query: "单次" once, "循环" on Timer2 until "停止", and the temperature display
// fed by the register read replies.
class RegisterPolling {
public:
    // Registers the register-read reply handler with `reception`.
    RegisterPolling(Form& form, SerialLink& link, Dialogs& dialogs, SendSequence& send, Reception& reception);

    void comDoOnceClick();   // "单次"
    void cmdOneMClick();     // "循环"
    void Timer2Tick();       // one poll of the run
    void cmdStopOnceClick(); // "停止"

    // The handling of a register read reply (CmdMode 1), after txtState has been written.
    void registerReadReply(const QByteArray& reply);

private:
    void showMessage(const QString& text);

    Form& form_;
    SerialLink& link_;
    Dialogs& dialogs_;
    SendSequence& send_;
    int replyLength_ = 0; // bytes the last register read expects back; its words are read up to there

    // A real message box runs a nested event loop, in which Timer2 keeps ticking. While one of
    // our boxes is open, ticks are skipped whole, so a refused poll shows one box and not a pile
    // of them, and the run resumes once the engineer has closed it.
    bool messageOpen_ = false;
};
