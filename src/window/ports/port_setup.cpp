// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_setup.h"

#include "form/dialogs.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "module/numbers.h"
#include "settings/comm_settings_file.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <optional>

namespace {
const QString kChoosePort = QStringLiteral("请选择端口");
const QString kPortInUse = QStringLiteral("所选的串行端口已被其他设备所使用!");
const QString kSystemInformation = QStringLiteral("系统信息");
const QString kSaved = QStringLiteral("串口设置保存成功");
const QString kSystemNotice = QStringLiteral("系统提示");
const QString kSaveFailed = QStringLiteral("串口设置保存失败：%1\n%2");
constexpr int kPortListEntries = 25; // the saved port is looked for in entries 0 to 24
constexpr qint32 kDefaultRate = 9600;

// Tooltip texts beyond the window's own: where a port leads, and why it did not open.
const QString kFromCommandLine = QStringLiteral("（命令行 --port）");
const QString kFromVariable = QStringLiteral("（环境变量 KR7300_COM%1）");
const QString kFromFile = QStringLiteral("（映射文件 %1）");
const QString kDeviceMissing = QStringLiteral("%1 不存在。");
const QString kDevicesPresent = QStringLiteral("本机现有的串口设备：");
const QString kNoDevices = QStringLiteral("本机未找到串口设备。");
const QString kHowToMap = QStringLiteral("映射端口：启动参数 --port COM%1=设备，或在 %2 中写一行 COM%1=设备");
const QString kRtuOverTcpServer = QStringLiteral("串口服务器（RTU over TCP）：%1 端口 %2");
const QString kModbusTcpServer = QStringLiteral("Modbus TCP 网关：%1 端口 %2，单元号即模块地址");
const QString kCannotOpen = QStringLiteral("COM%1（%2）无法打开：%3");
const QString kLost = QStringLiteral("COM%1（%2）已断开：%3");
// A start with no port saved: the box shows its first text, yet no port is chosen nor open.
const QString kNoPortChosen = QStringLiteral("尚未选择串口：请从“串口号”列表中选择一个端口。");
const QString kBoxTextNotChosen = QStringLiteral("框中的“%1”只是初始文字，该端口没有打开。");
const QString kNoRightsHint = QStringLiteral(
    "提示：当前用户无权读写该设备。请把用户加入 %1 组（sudo usermod -aG %1 用户名），重新登录后生效。");

// The rate box's tooltip: the speed the line runs at, and when a rate chosen here takes effect.
const QString kLineRate = QStringLiteral("线路当前速率：%1 波特");
const QString kLineRateClosed = QStringLiteral("串口未打开；打开时使用 %1 波特");
const QString kRateTakesEffect = QStringLiteral("在此选择的速率点击“保存设置”后才生效，并写入 comm.set。");
const QString kRateBoxDiffers = QStringLiteral("注意：框中显示的 %1 不是线路正在使用的速率（%2 波特）。");
const QString kSaveUses =
    QStringLiteral("此时点击“保存设置”将使用 %1 波特：只取列表中选中的一项，未选中时取第一项，"
                   "不取框中的文字。");

QString sourceText(const PortDevice& resolved, int port) {
    switch (resolved.source) {
    case PortSource::CommandLine:
        return kFromCommandLine;
    case PortSource::Environment:
        return kFromVariable.arg(port);
    case PortSource::MappingFile:
        return kFromFile.arg(QDir::toNativeSeparators(mappingFileInEffect()));
    case PortSource::Default:
        break;
    }
    return {};
}

} // namespace

PortSetup::PortSetup(Form& form, SerialLink& link, Dialogs& dialogs, QString programDirectory,
                     QString userDirectory)
    : form_(form), link_(link),
      dialogs_(dialogs), places_{std::move(programDirectory), std::move(userDirectory)} {
    // What the box shows changes without a click: typed text, a selection by arrow keys.
    const auto show = [this] { showLineRate(); };
    QObject::connect(form_.Combo2, &QComboBox::currentIndexChanged, &context_, show);
    QObject::connect(form_.Combo2, &QComboBox::editTextChanged, &context_, show);
    // A port lost on the way shows when the tooltip is asked for.
    refreshBeforeToolTip(form_.Combo2, &context_, show);
}

QString PortSetup::settingsPath() const {
    return places_.readPath(kCommSetFile);
}

QString PortSetup::settingsSavePath() const {
    return places_.preparedWritePath(kCommSetFile);
}

void PortSetup::load() {
    FormState& state = form_.state;
    form_.PictureShow->show();
    form_.TXTSN->hide();
    state.MaxSensor = 24;
    usePortMapFile(places_.readPath(kPortMapFile));
    const CommSettings saved = readCommSettings(settingsPath());
    commNum_ = saved.port;
    commRate_ = saved.rate;
    form_.txtStationID->setText(QStringLiteral("1"));
    // The link refuses a port number below 1 and stays at its own: no port is chosen then.
    portChosen_ = link_.setCommPort(commNum_);
    resetSerialControl(link_);
    if (commRate_ == 0)
        commRate_ = kDefaultRate;
    link_.setSettings(settingsText(commRate_));

    // Only the first two rates are compared: a saved 38400 leaves no rate selected.
    for (int entry : {0, 1})
        if (numberFromText(form_.Combo2->itemText(entry)) == double(commRate_))
            form_.Combo2->setCurrentIndex(entry);

    const QString savedPort = QStringLiteral("COM%1").arg(commNum_);
    bool selected = false;
    for (int entry = 0; entry < kPortListEntries && !selected; ++entry) {
        if (form_.Combo1->itemText(entry) == savedPort) { // past the list: empty text
            form_.Combo1->setCurrentIndex(entry);
            combo1Click(); // selecting from code runs the box's click, which shows the devices
            selected = true;
        }
    }
    if (!selected) {
        showPortDevices();
        if (!portChosen())
            for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
                setToolTipNote(image, ToolTipNote::Lower, kNoPortChosen);
    }
    showLineRate();
}

bool PortSetup::closeAndTakeChosenPort() {
    if (link_.portOpen())
        link_.setPortOpen(false);
    const int entry = form_.Combo1->currentIndex();
    if (entry < 0) {
        dialogs_.message(kChoosePort);
        return false;
    }
    link_.setCommPort(qint16(entry + 1));
    commNum_ = link_.commPort();
    portChosen_ = true;
    showPortDevices();
    return true;
}

void PortSetup::combo1Click() {
    openChosenPort();
    showLineRate();
}

void PortSetup::cmdComClick() {
    openAndSave();
    showLineRate();
}

void PortSetup::openChosenPort() {
    FormState& state = form_.state;
    if (!closeAndTakeChosenPort())
        return;
    link_.setSettings(settingsText(commRate_));
    if (link_.portOpen())
        return;
    showOpenOutcome(link_.setPortOpen(true));
    OpenOnComm();
    state.PortReady = true; // also when opening failed: the next query reports it
}

void PortSetup::openAndSave() {
    FormState& state = form_.state;
    if (!closeAndTakeChosenPort())
        return;
    if (const std::optional<qint32> rate = chosenRate())
        commRate_ = *rate;
    link_.setSettings(settingsText(commRate_));
    if (link_.portOpen()) {
        dialogs_.message(kPortInUse, kSystemInformation, Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation);
        return;
    }
    showOpenOutcome(link_.setPortOpen(true));
    OpenOnComm();
    state.PortReady = true;

    const QString path = settingsSavePath();
    if (const auto written = writeCommSettings(path, commNum_, commRate_); !written) {
        dialogs_.message(kSaveFailed.arg(QDir::toNativeSeparators(path), written.why()), kSystemNotice);
        return;
    }
    dialogs_.message(kSaved, kSystemNotice);
}

std::optional<qint32> PortSetup::chosenRate() const {
    // The rate comes from the list only; typed text is never used.
    const int rateEntry = form_.Combo2->currentIndex() >= 0 ? form_.Combo2->currentIndex() : 0;
    if (const auto rate = integerPartOf(form_.Combo2->itemText(rateEntry)))
        return qint32(*rate);
    return std::nullopt;
}

void PortSetup::showLineRate() {
    const qint32 inUse = commRate_;
    QStringList lines;
    if (inUse > 0)
        lines << (link_.portOpen() ? kLineRate : kLineRateClosed).arg(inUse);
    lines << kRateTakesEffect;
    const QString shown = form_.Combo2->currentText();
    if (inUse > 0 && numberFromText(shown) != double(inUse))
        lines << kRateBoxDiffers.arg(shown, QString::number(inUse));
    if (const std::optional<qint32> saved = chosenRate(); saved && numberFromText(shown) != double(*saved))
        lines << kSaveUses.arg(*saved);
    const QString tip = lines.join(QLatin1Char('\n'));
    if (form_.Combo2->toolTip() != tip)
        form_.Combo2->setToolTip(tip);
}

void PortSetup::useRate(qint32 rate) {
    const int entry = form_.Combo2->findText(QString::number(rate));
    if (entry >= 0)
        form_.Combo2->setCurrentIndex(entry);
    commRate_ = rate;
    link_.setSettings(settingsText(rate));
    showLineRate();
}

void PortSetup::OpenOnComm() {
    link_.setRThreshold(1);
}

void PortSetup::showPortDevices() {
    // Tell the engineer where each port number leads on this machine.
    QComboBox* box = form_.Combo1;
    for (int entry = 0; entry < box->count(); ++entry)
        box->setItemData(entry, portDevice(entry + 1), Qt::ToolTipRole);
    const int port = box->currentIndex() >= 0 ? box->currentIndex() + 1 : commNum_;
    if (port <= 0) {
        QStringList lines{kNoPortChosen};
        if (!box->currentText().isEmpty())
            lines << kBoxTextNotChosen.arg(box->currentText());
        box->setToolTip(lines.join(QLatin1Char('\n')));
        return;
    }
    const PortDevice resolved = resolvePort(port);
    QStringList lines{
        QStringLiteral("COM%1 → %2%3").arg(port).arg(resolved.device, sourceText(resolved, port))};
    if (const Outcome<PortTarget> target = parsePortTarget(resolved.device); !target || target->onNetwork()) {
        // A device server is no file of this machine: what it is, or why it cannot be one.
        if (!target)
            lines << target.why();
        else
            lines << (target->kind == PortKind::ModbusTcp ? kModbusTcpServer : kRtuOverTcpServer)
                         .arg(target->host)
                         .arg(target->tcpPort);
        box->setToolTip(lines.join(QLatin1Char('\n')));
        return;
    }
    // The system's list is read only for a device that is no file, and once.
    const QList<SerialDevicePresent> present =
        QFileInfo::exists(resolved.device) ? QList<SerialDevicePresent>{} : serialDevicesPresent();
    if (!deviceExists(resolved.device, present)) {
        // Show what is there to map instead.
        lines << kDeviceMissing.arg(resolved.device);
        if (present.isEmpty())
            lines << kNoDevices;
        else
            lines << kDevicesPresent;
        for (const SerialDevicePresent& device : present) {
            lines << QStringLiteral("  ") + device.device;
            for (const QString& name : device.byIdNames)
                lines << QStringLiteral("    ← ") + name;
        }
        lines << kHowToMap.arg(port).arg(QDir::toNativeSeparators(places_.writePath(kPortMapFile)));
    }
    box->setToolTip(lines.join(QLatin1Char('\n')));
}

void PortSetup::showPortLost(const QString& why) {
    const int port = link_.commPort();
    const QString note = kLost.arg(port).arg(portDevice(port), why);
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        setToolTipNote(image, ToolTipNote::Lower, note);
}

void PortSetup::showOpenOutcome(bool opened) {
    QString note;
    if (!opened) {
        const int port = link_.commPort();
        const QString device = portDevice(port);
        const QString reason = link_.errorText();
        note = kCannotOpen.arg(port).arg(device, reason);
        // A connection's "permission denied" is the network's, which no group changes.
        const Outcome<PortTarget> target = parsePortTarget(device);
        const bool onNetwork = !target || target->onNetwork();
        if (const auto group = groupWithoutRights(device, reason); group && !onNetwork)
            note += QLatin1Char('\n') + kNoRightsHint.arg(*group);
    }
    for (QLabel* image : {form_.imgNotConnected, form_.ImgYellow, form_.imgConnected})
        setToolTipNote(image, ToolTipNote::Lower, note);
}
