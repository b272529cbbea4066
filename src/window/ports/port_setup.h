// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings_places.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <optional>

class Dialogs;
class Form;
class SerialLink;

// Start-up and the two port selections: choose a port (Combo1) and "保存设置" (cmdCom).
class PortSetup {
public:
    // comm.set and the port mapping file live in the program directory, or, where that is
    // not writable, in `userDirectory` (none given: the program directory whatever it is).
    PortSetup(Form& form, SerialLink& link, Dialogs& dialogs, QString programDirectory,
              QString userDirectory = {});

    void load();        // the window's load step, before it is first shown
    void combo1Click(); // open the chosen port at the rate in effect, save nothing
    void cmdComClick(); // open the chosen port at the chosen rate and save both
    void OpenOnComm();
    // The port was lost (the device went away), for this reason: on the status pictures'
    // tooltip, as for a port that did not open, until a port opens.
    void showPortLost(const QString& why);
    // A rate found by the bus scan: selected in the rate box and put in effect on the port as
    // choosing a port puts the rate in effect; nothing is saved.
    void useRate(qint32 rate);

    qint16 commNum() const { return commNum_; }   // the port chosen last: COMn
    qint32 commRate() const { return commRate_; } // the rate in effect
    // Whether the link's port is one start-up took from comm.set or the engineer chose; not so
    // after a start with no port saved, when the link's own first port is no one's choice.
    bool portChosen() const { return portChosen_; }

    QString settingsPath() const;     // where comm.set is read from
    QString settingsSavePath() const; // where "保存设置" writes it

private:
    // Both selections start alike: close the port, then take the chosen entry as the port
    // number; false (after saying so) when no entry is chosen.
    bool closeAndTakeChosenPort();
    void openChosenPort();
    void openAndSave();
    // The rate "保存设置" takes: the chosen entry of the rate list, else its first.
    std::optional<qint32> chosenRate() const;
    // The rate box's tooltip: the speed in use, and where the box says otherwise.
    void showLineRate();
    void showPortDevices();
    // After each attempt to open: the reason of a failure on the status picture, or the
    // picture's own tooltip again once a port opens.
    void showOpenOutcome(bool opened);

    Form& form_;
    SerialLink& link_;
    Dialogs& dialogs_;
    SettingsPlaces places_;
    qint16 commNum_ = 0;
    qint32 commRate_ = 0;
    bool portChosen_ = false;
    QObject context_; // of the connections to the rate box; goes first, before the rest
};
