// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class Dialogs;
class Form;
class Reception;
class SendSequence;

// The module's bus address: "读地址" asks every module on the line for its address by
// broadcast, "执行" moves the module from the address in txtSetID(0) to the one in txtSetID(1).
// Any reply that comes while CmdMode is 5 reports the module's current address.
class ModuleAddress {
public:
    // Registers the address reply handler with `reception`.
    ModuleAddress(Form& form, Dialogs& dialogs, SendSequence& send, Reception& reception);

    void cmdReadAddClick();  // "读地址"
    void cmdChangeIDClick(); // "执行"

    // The handling of a reply while CmdMode is 5, after txtState has been written.
    void addressReply(const QByteArray& reply);

private:
    Form& form_;
    Dialogs& dialogs_;
    SendSequence& send_;
};
