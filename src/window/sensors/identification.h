// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class Dialogs;
class Form;
class Reception;
class SendSequence;

// Identification of a newly attached sensor into a numbered position ("识别"), and the count of
// the sensors the module finds ("自动搜索"). Results are reported in the observation text TXTSN.
class SensorIdentification {
public:
    // Registers the identify and search reply handlers with `reception`.
    SensorIdentification(Form& form, Dialogs& dialogs, SendSequence& send, Reception& reception);

    void cmdAutoInputClick();  // "识别"
    void cmdAutoSearchClick(); // "自动搜索"

    // Replies while CmdMode is 2 (identify) and 6 (search), after txtState has been written.
    void identifyReply(const QByteArray& reply);
    void searchReply(const QByteArray& reply);

private:
    void advancePosition();

    Form& form_;
    Dialogs& dialogs_;
    SendSequence& send_;
};
