#pragma once

#include <QString>

class Dialogs;
class Form;
class SerialLink;

// Start-up and the two port selections: choose a port (Combo1) and "保存设置" (cmdCom).
class PortSetup {
public:
    PortSetup(Form& form, SerialLink& link, Dialogs& dialogs, QString programDirectory);

    void load();        // the window's load step, before it is first shown
    void combo1Click(); // open the chosen port at the rate in effect, save nothing
    void cmdComClick(); // open the chosen port at the chosen rate and save both
    void OpenOnComm();

    QString settingsPath() const;

private:
    // Both selections start alike: close the port, then take the chosen entry as the port
    // number; false (after saying so) when no entry is chosen.
    bool closeAndTakeChosenPort();
    void showPortDevices();

    Form& form_;
    SerialLink& link_;
    Dialogs& dialogs_;
    QString programDirectory_;
};
