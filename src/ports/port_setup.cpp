/*
 * Connects the window's port controls to the serial link, keeping the port number, rate and
 * readiness in form_.state. At load the saved port and rate go to the link, and the saved port is
 * reselected in Combo1 by running its click, which opens it. Both selections close the port, take
 * the chosen entry as the port number, apply the rate and open the port, then call OpenOnComm.
 * Only the save button reads a rate from Combo2 and writes port and rate to the settings file.
 */
#include "ports/port_setup.h"

#include "app/dialogs.h"
#include "app/form.h"
#include "link/comm_settings_file.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "protocol/codec/numbers.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
const QString kChoosePort = QStringLiteral("请选择端口");
const QString kPortInUse = QStringLiteral("所选的串行端口已被其他设备所使用!");
const QString kSystemInformation = QStringLiteral("系统信息");
const QString kSaved = QStringLiteral("串口设置保存成功");
const QString kSystemNotice = QStringLiteral("系统提示");
const QString kSaveFailed = QStringLiteral("串口设置保存失败：%1\n%2");
constexpr int kPortListEntries = 25; // the saved port is looked for in entries 0 to 24
constexpr qint32 kDefaultRate = 9600;
} // namespace

PortSetup::PortSetup(Form& form, SerialLink& link, Dialogs& dialogs, QString programDirectory)
    : form_(form), link_(link), dialogs_(dialogs), programDirectory_(std::move(programDirectory)) {}

QString PortSetup::settingsPath() const {
    return commSettingsPath(programDirectory_);
}

void PortSetup::load() {
    FormState& state = form_.state;
    form_.PictureShow->show();
    form_.TXTSN->hide();
    state.MaxSensor = 24;
    const CommSettings saved = readCommSettings(settingsPath());
    state.CommNum = saved.port;
    state.CommRate = saved.rate;
    form_.txtStationID->setText(QStringLiteral("1"));
    link_.setCommPort(state.CommNum);
    resetSerialControl(link_);
    // A saved rate of 0 becomes 9600 before the link gets it; the port number gets no such
    // default.
    if (state.CommRate == 0)
        state.CommRate = kDefaultRate;
    link_.setSettings(settingsText(state.CommRate));

    // Only the first two rates are compared: a saved 38400 leaves no rate selected.
    for (int entry : {0, 1})
        if (numberFromText(form_.Combo2->itemText(entry)) == double(state.CommRate))
            form_.Combo2->setCurrentIndex(entry);

    // Tooltips are set before any selection, so the box's tooltip still names the saved port
    // number.
    showPortDevices();
    const QString savedPort = QStringLiteral("COM%1").arg(state.CommNum);
    // The match is by entry text, so a saved port missing from the first 25 entries leaves nothing
    // selected and no port opened at load.
    for (int entry = 0; entry < kPortListEntries; ++entry) {
        if (form_.Combo1->itemText(entry) == savedPort) { // past the list: empty text
            form_.Combo1->setCurrentIndex(entry);
            combo1Click(); // selecting from code runs the box's click
            break;
        }
    }
}

bool PortSetup::closeAndTakeChosenPort() {
    if (link_.portOpen())
        link_.setPortOpen(false);
    const int entry = form_.Combo1->currentIndex();
    if (entry < 0) {
        dialogs_.message(kChoosePort);
        return false;
    }
    // The port number is the entry's position plus one, not the number in its text: entry 2
    // becomes port 3 whatever that entry reads.
    link_.setCommPort(qint16(entry + 1));
    form_.state.CommNum = link_.commPort();
    showPortDevices();
    return true;
}

void PortSetup::combo1Click() {
    FormState& state = form_.state;
    if (!closeAndTakeChosenPort())
        return;
    link_.setSettings(settingsText(state.CommRate));
    // If the link still reports the port open after the close, nothing is opened and nothing is
    // said; cmdComClick reports that same case as a port in use.
    if (link_.portOpen())
        return;
    link_.setPortOpen(true);
    OpenOnComm();
    state.PortReady = true; // also when opening failed: the next query reports it
}

void PortSetup::cmdComClick() {
    FormState& state = form_.state;
    if (!closeAndTakeChosenPort())
        return;
    // The rate comes from the list only; typed text is never used.
    const int rateEntry = form_.Combo2->currentIndex() >= 0 ? form_.Combo2->currentIndex() : 0;
    // With nothing chosen entry 0 is read; text with no integer part leaves CommRate as it was, so
    // "9600" gives 9600.
    if (const auto rate = integerPartOf(form_.Combo2->itemText(rateEntry)))
        state.CommRate = qint32(*rate);
    link_.setSettings(settingsText(state.CommRate));
    if (link_.portOpen()) {
        dialogs_.message(kPortInUse, kSystemInformation, Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation);
        return;
    }
    link_.setPortOpen(true);
    OpenOnComm();
    state.PortReady = true;

    QString reason;
    // The port is opened before saving, so a failed save still leaves it open; the message carries
    // the path and reason and skips the success notice.
    if (!writeCommSettings(settingsPath(), state.CommNum, state.CommRate, &reason)) {
        dialogs_.message(kSaveFailed.arg(settingsPath(), reason), kSystemNotice);
        return;
    }
    dialogs_.message(kSaved, kSystemNotice);
}

void PortSetup::OpenOnComm() {
    link_.setRThreshold(1);
    link_.setInputMode(1);
}

void PortSetup::showPortDevices() {
    // Tell the engineer where each port number leads on this machine.
    QComboBox* box = form_.Combo1;
    for (int entry = 0; entry < box->count(); ++entry)
        box->setItemData(entry, portDevice(entry + 1), Qt::ToolTipRole);
    // With no entry chosen the saved CommNum is shown; a port of 0 or less clears the tooltip.
    const int port = box->currentIndex() >= 0 ? box->currentIndex() + 1 : form_.state.CommNum;
    box->setToolTip(port > 0 ? QStringLiteral("COM%1 → %2").arg(port).arg(portDevice(port)) : QString());
}
