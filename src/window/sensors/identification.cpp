// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/identification.h"

#include "exchange/box_texts.h"
#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "module/hex_text.h"
#include "module/numbers.h"
#include "module/protocol.h"
#include "module/serial_number.h"
#include "sensors/txtsn_text.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Every text the engineer sees from identification and search.
const QString kBadPosition = QStringLiteral("你输入的传感器编号格式有误!");
const QString kPositionRange = QStringLiteral("你输入的传感器编号格式有误,正确的值应该为1-24!");
const QString kOneSensorOnly = QStringLiteral("请确保模块上只接了一个传感器，并指定了正确的传感器编号");
const QString kIdentifiedLine = QStringLiteral("传感器编号:%1序列号为：%2\r\n");
const QString kSensorCount = QStringLiteral("当前设备搜索到的传感器个数为:\r\n%1");

constexpr qint64 kFirstPosition = 1;
constexpr qint64 kLastPosition = 24;

} // namespace

SensorIdentification::SensorIdentification(Form& form, Dialogs& dialogs, SendSequence& send,
                                           Reception& reception)
    : form_(form), dialogs_(dialogs), send_(send) {
    reception.setHandler(CmdModeIdentify, [this](const QByteArray& reply) { identifyReply(reply); });
    reception.setHandler(CmdModeSensorSearch, [this](const QByteArray& reply) { searchReply(reply); });
}

void SensorIdentification::cmdAutoInputClick() {
    // A module address that is a number but no frame byte is refused here too, before anything
    // in the window changes, with the same message.
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return dialogs_.message(kBadDeviceAddressText);
    if (!numberFromText(form_.txtSensorReadID->text()))
        return dialogs_.message(kBadPosition);
    const qint64 position = *integerPartOf(form_.txtSensorReadID->text());
    if (position < kFirstPosition || position > kLastPosition)
        return dialogs_.message(kPositionRange);

    form_.PictureShow->hide();
    form_.TXTSN->show();
    form_.txtState->clear();
    for (QLineEdit* box : form_.txtValue)
        Form::setForeColor(box, kRed);
    // Before the refusal below: a late reply then still goes to the identification.
    send_.expectReply(CmdModeIdentify);

    // No number in the write group's sensor box is refused like 0: nothing is sent.
    const std::optional<qint64> sensor = integerPartOf(form_.txtObjSensorid->text());
    if (!sensor || *sensor == 0)
        return dialogs_.message(kOneSensorOnly);
    if (*sensor == 1)
        form_.TXTSN->clear();

    // The range check above leaves 1..24.
    send_.send(identifyFrame(*address, quint8(position)));
    advancePosition();
}

void SensorIdentification::advancePosition() {
    // The whole number moves on, not its integer part: 3.5 becomes 4.5.
    const std::optional<double> position = numberFromText(form_.txtSensorReadID->text());
    if (!position)
        return;
    if (*position >= form_.state.MaxSensor)
        form_.txtSensorReadID->setText(QStringLiteral("1"));
    else
        form_.txtSensorReadID->setText(shortestDecimalText(*position + 1));
}

void SensorIdentification::identifyReply(const QByteArray& reply) {
    if (replyByte(reply, kReplyDataOffset) != kSerialNumberFamily)
        return;
    // The box was advanced after sending: one less is the position the request carried.
    const std::optional<double> next = numberFromText(form_.txtSensorReadID->text());
    if (!next)
        return;
    const double position = *next - 1;
    const QString positionText =
        position == 0 ? shortestDecimalText(qint64(form_.state.MaxSensor)) : shortestDecimalText(position);
    appendToTxtsn(form_, kIdentifiedLine.arg(positionText, replySerialNumberText(reply)));
}

void SensorIdentification::cmdAutoSearchClick() {
    form_.txtState->clear();
    // Before the check: after a refusal a late reply still goes to the search.
    send_.expectReply(CmdModeSensorSearch);
    if (!numberFromText(form_.txtStationID->text()))
        return dialogs_.message(kBadDeviceAddressText);
    form_.TXTSN->show();
    form_.TXTSN->clear();
    send_.send(sensorSearchFrame());
}

void SensorIdentification::searchReply(const QByteArray& reply) {
    if (replyByte(reply, kFunctionOffset) != kFunctionBusQuery ||
        replyByte(reply, kReplyByteCountOffset) != kSensorCountReplyKind)
        return;
    const std::optional<quint8> count = replyByte(reply, kReplyDataOffset);
    if (!count)
        return;
    form_.TXTSN->setPlainText(kSensorCount.arg(shortestDecimalText(qint64(*count))));
}
