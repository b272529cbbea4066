// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

#include "form/dialogs.h"

class Form;
class Reception;
class SendSequence;
struct SerialNumberTables;

// Importing a serial-number list file and writing its entries into the module: "第一个",
// "下一个", "自动写入" on Timer3 until the last entry or "停止写入", and the module's confirmations
// listed in TXTSN.
class SerialNumberWriteback {
public:
    // Registers the serial-number write reply handler with `reception`.
    SerialNumberWriteback(Form& form, Dialogs& dialogs, SendSequence& send, Reception& reception,
                          SerialNumberTables& tables, QString programDirectory);

    void cmdOpenFileClick();   // "从文件导入序列号"
    void cmdFirstClick();      // "第一个"
    void cmdWriteNextClick();  // "下一个"
    void cmdWriteAllSnClick(); // "自动写入"
    void cmdStopWriteClick();  // "停止写入"
    void Timer3Tick();         // one entry of automatic writing

    // The handling of a serial-number write reply (CmdMode 8).
    void serialNumberWriteReply(const QByteArray& reply);

    // The tooltip of "下一个": what a click writes now.
    void showNextWrite();

private:
    void showMessage(const QString& text, const QString& title = {},
                     Dialogs::Buttons buttons = Dialogs::Buttons::Ok);
    void showSensorOperations();
    void importList();
    // Where "下一个" moves the entry box before writing: one further; none when it holds no number.
    static std::optional<QString> nextCursorText(const QString& cursorText);
    // The fill step: the boxes from the entry at the cursor; false when it fails part way.
    bool fillBoxes(const QString& cursorText);
    // The serial-number write of the boxes; false when a box held no byte and nothing was sent.
    bool write();
    // Automatic writing ends here: the timer stops before the box, so it shows once.
    void stopWriting(const QString& text, const QString& title, Dialogs::Buttons buttons);

    Form& form_;
    Dialogs& dialogs_;
    SendSequence& send_;
    SerialNumberTables& tables_;
    QString programDirectory_;

    // txtObjSensorid as it was when the last write went out: automatic writing has usually
    // moved the box on by the time the module confirms.
    QString writtenPosition_;
    // While one of our boxes is open (a nested event loop), Timer3 ticks are skipped whole.
    bool messageOpen_ = false;
    QObject context_; // of the connections that keep the tooltip current; goes first
};
