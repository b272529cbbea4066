// SPDX-License-Identifier: GPL-3.0-or-later
#include "address/module_address.h"

#include "exchange/box_texts.h"
#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "module/numbers.h"
#include "module/protocol.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Every text the engineer sees from the address group.
const QString kBadNewAddress = QStringLiteral("请指定正确的设备地址，正确值范围为0-249!");
const QString kCurrentAddressReport = QStringLiteral("设备当前地址为:\r\n%1");

// The label under the boxes says 1-249, the message and the check 0-249.
constexpr qint64 kLowestNewAddress = 0;
constexpr qint64 kHighestNewAddress = kHighestModuleAddress;

// Tooltips of the address boxes: 0 is no module's address but every module's.
const QString kStationIdBroadcast =
    QStringLiteral("设备地址 0 是 Modbus 广播地址：总线上的每个模块都会执行写命令"
                   "（如写序列号），但没有模块应答。");
const QString kCurrentAddressBroadcast =
    QStringLiteral("地址 0 是广播地址：填 0 时总线上的每个模块都会改成新地址。"
                   "改地址时总线上只接一个模块。");
const QString kNewAddressRange =
    QStringLiteral("新地址应为 1-249；本程序也接受 0，但 0 是广播地址，不是模块的地址。");

constexpr int kFirstRedBoxesOnRead = 20;
constexpr int kRedBoxesOnChange = 2;

} // namespace

ModuleAddress::ModuleAddress(Form& form, Dialogs& dialogs, SendSequence& send, Reception& reception)
    : form_(form), dialogs_(dialogs), send_(send) {
    reception.setHandler(CmdModeAddress, [this](const QByteArray& reply) { addressReply(reply); });
    setToolTipNote(form_.txtStationID, ToolTipNote::Upper, kStationIdBroadcast);
    setToolTipNote(form_.txtSetID[0], ToolTipNote::Upper, kCurrentAddressBroadcast);
    setToolTipNote(form_.txtSetID[1], ToolTipNote::Upper, kNewAddressRange);
}

void ModuleAddress::cmdReadAddClick() {
    form_.txtState->clear();
    for (int i = 0; i < kFirstRedBoxesOnRead; ++i)
        Form::setForeColor(form_.txtValue[size_t(i)], kRed);
    form_.TXTSN->show();
    form_.TXTSN->clear();
    send_.send(addressReadFrame());
}

void ModuleAddress::cmdChangeIDClick() {
    // Before the checks: after a refused change a late reply still goes to the address report.
    send_.expectReply(CmdModeAddress);
    for (int i = 0; i < kRedBoxesOnChange; ++i)
        Form::setForeColor(form_.txtValue[size_t(i)], kRed);

    const std::optional<qint64> next = integerPartOf(form_.txtSetID[1]->text());
    if (!next || *next < kLowestNewAddress || *next > kHighestNewAddress)
        return dialogs_.message(kBadNewAddress);
    // The module's documentation sets no range for the current address; one that cannot be a
    // frame byte gets the tool's message for a malformed device address. Checked here rather
    // than by the request, so a refusal leaves txtState and TXTSN as they were.
    const std::optional<quint8> current = byteFromText(form_.txtSetID[0]->text());
    if (!current)
        return dialogs_.message(kBadDeviceAddressText);

    form_.TXTSN->show();
    form_.txtState->clear();
    send_.send(addressChangeFrame(*current, quint8(*next)));
}

void ModuleAddress::addressReply(const QByteArray& reply) {
    const std::optional<quint8> address = replyByte(reply, kAddressOffset);
    if (!address)
        return;
    const QString text = shortestDecimalText(qint64(*address));
    form_.txtSetID[0]->setText(text);
    form_.txtStationID->setText(text);
    form_.TXTSN->setPlainText(kCurrentAddressReport.arg(text));
}
