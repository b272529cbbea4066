// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings_places.h"

#include <QObject>
#include <QString>
#include <memory>

class CompanionWindows;
class Dialogs;
class ExchangeTap;
class ExchangeTracker;
class Form;
class SerialLink;
class ModuleAddress;
class PortSetup;
class Reception;
class RecordWindow;
class RegisterPolling;
class SensorIdentification;
class SensorOperationsWindow;
class SerialNumberReadout;
class SendSequence;
class SerialNumberWriteback;
struct SerialNumberTables;
class ExchangeVerdict;
class ScanWindow;
class TrafficLog;
class TrafficWindow;

// frmMain put together: the form, the serial link, every feature, and each control's event
// connected to its handler. The load step has run when the constructor returns.
class MainWindow {
public:
    // Settings live in the program directory, or in `userDirectory` where that one is not
    // writable (by default the user's settings folder of this platform).
    MainWindow(QString programDirectory, SerialLink& link, Dialogs& dialogs,
               QString userDirectory = userSettingsDirectory());
    ~MainWindow();

    Form& form() { return *form_; }
    PortSetup& portSetup() { return *portSetup_; }
    SendSequence& sendSequence() { return *sendSequence_; }
    Reception& reception() { return *reception_; }
    SerialNumberTables& serialNumbers() { return *serialNumbers_; }

    // The companion windows: each made on first use, placed beside the main window the first
    // time, shown and raised on every call; also on the menu of a right click on the main
    // window's background.
    SensorOperationsWindow& openSensorOperations(); // "传感器操作区", --sensor-operations
    RecordWindow& openRecord();                     // "温度记录", --record
    ScanWindow& openBusScan();                      // "总线扫描", --scan
    TrafficWindow& openTraffic();                   // "通讯记录", --traffic
    CompanionWindows& companions() { return *companions_; }

    // What the window writes and reads, for companions that watch it, and its last exchange.
    ExchangeTap& exchangeTap() { return *tap_; }
    ExchangeTracker& exchangeTracker() { return *tracker_; }
    // Every request and reply of the window and its companions, kept from the start.
    TrafficLog& trafficLog() { return *trafficLog_; }

private:
    ScanWindow* makeBusScan();
    // Context of every control's connection; it goes first, so no event of a closing window
    // (a combo box commits its text when it loses focus) reaches a handler already gone.
    std::unique_ptr<QObject> handlers_ = std::make_unique<QObject>();
    std::unique_ptr<Form> form_;
    SerialLink& link_;
    std::unique_ptr<ExchangeTap> tap_;
    std::unique_ptr<ExchangeTracker> tracker_;
    std::unique_ptr<PortSetup> portSetup_;
    std::unique_ptr<SendSequence> sendSequence_;
    std::unique_ptr<Reception> reception_;
    std::unique_ptr<RegisterPolling> polling_;
    std::unique_ptr<ModuleAddress> address_;
    SensorOperationsWindow* sensorOperations_ = nullptr; // a child of the form
    // What the sensor operations' controls raise opens over their window while it is shown.
    std::unique_ptr<Dialogs> sensorDialogs_;
    std::unique_ptr<SensorIdentification> identification_;
    RecordWindow* record_ = nullptr;         // a child of the form
    CompanionWindows* companions_ = nullptr; // a child of the form
    ScanWindow* busScan_ = nullptr;          // a child of the form
    TrafficLog* trafficLog_ = nullptr;       // a child of the form
    TrafficWindow* traffic_ = nullptr;       // a child of the form
    std::unique_ptr<SerialNumberTables> serialNumbers_;
    std::unique_ptr<SerialNumberReadout> serialReadout_;
    std::unique_ptr<SerialNumberWriteback> serialWriteback_;
    std::unique_ptr<ExchangeVerdict> verdict_; // the status pictures' tooltip, beside the window
};
