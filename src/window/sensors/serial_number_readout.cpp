// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/serial_number_readout.h"

#include "exchange/box_texts.h"
#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "module/hex_text.h"
#include "module/numbers.h"
#include "module/protocol.h"
#include "module/serial_number.h"
#include "module/serial_number_list.h"
#include "sensors/serial_number_tables.h"
#include "sensors/txtsn_text.h"
#include "settings/settings_places.h"
#include "settings/whole_file.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Every text the engineer sees from the readout and the save.
const QString kBadReadCounter = QStringLiteral("你输入的传感器编号格式有误，正确值为1-24!");
const QString kReadDone = QStringLiteral("读取完成");
const QString kSystemNotice = QStringLiteral("系统提示");
const QString kBadCounter = QStringLiteral("你输入的编程格式有误，正确值为1-24!");
const QString kCounterRange = QStringLiteral("你输入的传感器编号格式有误,正确的值应该为1-24!");
const QString kSaveFailed = QStringLiteral("序列号保存失败：%1\n%2");

// Tooltips: the rules of the readout that its captions do not tell.
const QString kReadLimit =
    QStringLiteral("只读到主窗口“数据长度”的数值为止（现为 %1）：编号超过它时不再读取，"
                   "只提示“读取完成”。要读全部 24 个，先把数据长度设为 24。");
const QString kReadLimitNoNumber = QStringLiteral("读到主窗口“数据长度”的数值为止；它现在不是数字，"
                                                  "读取时会提示数据长度格式有误。");
const QString kReadAllSteps = QStringLiteral("“读全部”把编号置 1，每秒读一个。");
const QString kHexNumbering =
    QStringLiteral("读出的行（如“0A:  28 …”）和导入的行（如“0A#: …”）以十六进制编号：0A 是 10 号，"
                   "18 是 24 号。识别的行（“传感器编号:10…”）是十进制。");

const QString kSaveFilter = QStringLiteral("txt|*.txt");
const QString kListSuffix = QStringLiteral(".txt");

constexpr qint64 kFirstSensor = 1;
constexpr qint64 kLastSensor = 24;
constexpr qint64 kLastSendable = 255; // the request carries the number in one byte
constexpr double kPastAll = kLastSensor + 1;
constexpr int kReadAllInterval = 1000;

} // namespace

// Hooks serial-number read replies to serialNumberReadReply and refreshes the read buttons'
// tooltips whenever the data-length box changes. context_ is the receiver of that connection, so
// the connection ends with this object.
SerialNumberReadout::SerialNumberReadout(Form& form, Dialogs& dialogs, SendSequence& send,
                                         Reception& reception, SerialNumberTables& tables,
                                         QString programDirectory)
    : form_(form), dialogs_(dialogs), send_(send), tables_(tables),
      programDirectory_(std::move(programDirectory)) {
    reception.setHandler(CmdModeSerialNumberRead,
                         [this](const QByteArray& reply) { serialNumberReadReply(reply); });
    QObject::connect(form_.txtDataLength, &QLineEdit::textChanged, &context_, [this] { showReadLimit(); });
    showReadLimit();
    form_.TXTSN->setToolTip(kHexNumbering);
}

void SerialNumberReadout::showReadLimit() {
    // A data length that is not a number gives the other tip. The integer part used here is the
    // same limit that cmdReadSensorIDClick checks.
    const std::optional<qint64> limit = integerPartOf(form_.txtDataLength->text());
    const QString rule = limit ? kReadLimit.arg(*limit) : kReadLimitNoNumber;
    form_.cmdReadSensorID->setToolTip(rule);
    form_.cmdReadSNAll->setToolTip(kReadAllSteps + QLatin1Char('\n') + rule);
}

// messageOpen_ is true only while the modal box runs. That is what lets Timer6Tick skip ticks
// arriving inside the box's event loop.
void SerialNumberReadout::showMessage(const QString& text, const QString& title) {
    messageOpen_ = true;
    dialogs_.message(text, title);
    messageOpen_ = false;
}

void SerialNumberReadout::refuseRead(const QString& text) {
    form_.Timer6->setInterval(0);
    showMessage(text);
}

// Sends one read per call, for the sensor the counter box names. After a send the box moves one
// on; Timer6 walks a read-all this way, and the reply handler works back to the number sent.
void SerialNumberReadout::cmdReadSensorIDClick() {
    QLineEdit* counterBox = form_.txtSensorid2;
    const std::optional<double> counter = numberFromText(counterBox->text());
    if (!counter)
        return showMessage(kBadReadCounter);
    form_.PictureShow->hide();
    form_.TXTSN->show();
    // The reply is expected before any check runs, so a refused read still leaves this command's
    // reply armed.
    send_.expectReply(CmdModeSerialNumberRead);

    // The request number is rounded half to even, so 2.5 gives 2 and 3.5 gives 4. The box later
    // steps from the integer part instead.
    const qint64 n = roundHalfEven(*counter);
    // A value of zero or less only resets the box to 1; nothing is sent.
    if (n <= 0) {
        counterBox->setText(QStringLiteral("1"));
        return;
    }
    // A read of sensor 1 starts a fresh listing in TXTSN.
    if (n == 1)
        form_.TXTSN->clear();
    const std::optional<qint64> limit = integerPartOf(form_.txtDataLength->text());
    if (!limit)
        return refuseRead(kBadDataLengthText);
    // Past the data length nothing is sent. After a 24-sensor read-all the box reads 25, which is
    // turned back into 24 with endedAfterAll_ set. An exact 25 is needed: 24.6 rounds to 25 for
    // the read, but it is not equal, so the flag stays off.
    if (*limit < n) {
        if (*counter == kPastAll) {
            counterBox->setText(QString::number(kLastSensor));
            endedAfterAll_ = true;
        }
        showMessage(kReadDone, kSystemNotice);
        // Only once the box is closed: until then the sequence stays as it was.
        form_.Timer6->setInterval(0);
        return;
    }
    // This check comes after the limit test, so only a data length above 255 lets a number such as
    // 300 reach this refusal.
    if (n > kLastSendable)
        return refuseRead(kBadReadCounter);
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return refuseRead(kBadDeviceAddressText);
    form_.txtState->clear();
    // 1..255 after the checks above.
    send_.send(serialNumberReadFrame(*address, quint8(n)));
    endedAfterAll_ = false;
    // The box steps from the integer part, not from n. 2.5 sends sensor 2 and leaves 3, while 3.7
    // sends 4 and leaves 4.
    counterBox->setText(shortestDecimalText(steppedInteger(integerPartOf(*counter), 1)));
}

// Only checks that the box holds 1 to 24, then restarts from 1. The reads themselves come from
// Timer6 ticks, the first after one interval.
void SerialNumberReadout::cmdReadSNAllClick() {
    const std::optional<double> counter = numberFromText(form_.txtSensorid2->text());
    if (!counter)
        return showMessage(kBadCounter);
    const qint64 whole = integerPartOf(*counter);
    if (whole < kFirstSensor || whole > kLastSensor)
        return showMessage(kCounterRange);
    form_.txtSensorid2->setText(QStringLiteral("1"));
    form_.TXTSN->clear();
    endedAfterAll_ = false;
    form_.Timer6->setInterval(kReadAllInterval);
}

// Ticks that arrive while one of this class's boxes is open are dropped, not queued. The sequence
// picks up at the same counter once the box closes.
void SerialNumberReadout::Timer6Tick() {
    if (messageOpen_)
        return;
    cmdReadSensorIDClick();
}

void SerialNumberReadout::serialNumberReadReply(const QByteArray& reply) {
    // The number the request carried: the counter was advanced right after sending. A box that
    // gives no byte leaves the line at sensor number 0, which no save reads.
    const std::optional<qint64> counter = integerPartOf(form_.txtSensorid2->text());
    // For example, after reading sensor 10 the box shows 11, so b is 10 and the line starts with
    // 0A.
    const quint8 b = counter ? byteFromInteger(steppedInteger(*counter, -1)).value_or(0) : 0;
    QString line = FormatHex(b) + QStringLiteral(":  ");
    QString serial;
    // Adds one field per serial-number byte. A byte missing from the reply is left out, so a short
    // reply gives a shorter line and a shorter table entry.
    for (int k = 0; k < int(std::tuple_size_v<SerialNumberBytes>); ++k) {
        if (const std::optional<quint8> byte = replyByte(reply, kReplyDataOffset + k))
            serial += u' ' + FormatHex(*byte);
    }
    line += serial + QStringLiteral("\r\n");
    // mid(1) drops the space in front of the first field. The entry is keyed by the same number b
    // that starts the line.
    storeSerialNumber(tables_.SnTable, b, serial.mid(1));
    appendToTxtsn(form_, line);
}

// A save writes the first ChennelNum read entries. That count comes from the counter box, which
// after reads stands one past the last sensor sent.
void SerialNumberReadout::cmdSaveSnClick() {
    CommonDialog& dialog = form_.CommonDialog1;
    dialog.InitDir = listFileSaveDirectory(programDirectory_); // where a list can be written
    dialog.Flags = CommonDialog::OverwritePrompt;
    dialog.Filter = kSaveFilter;

    QLineEdit* counterBox = form_.txtSensorid2;
    // The box must hold 1 to 24 before the dialog opens. A refused or cancelled save changes
    // neither the box nor ChennelNum.
    const std::optional<double> counter = numberFromText(counterBox->text());
    if (!counter)
        return showMessage(kBadCounter);
    const qint64 whole = integerPartOf(*counter);
    if (whole < kFirstSensor || whole > kLastSensor)
        return showMessage(kCounterRange);

    // Cancelled: nothing is written and no file is touched.
    std::optional<QString> path = dialogs_.showSave(dialog);
    if (!path || path->isEmpty())
        return;
    if (!path->endsWith(kListSuffix))
        *path += kListSuffix;

    // After a full sequence of 24 the box already names the last sensor read.
    const bool allRead = endedAfterAll_ && counterBox->text() == QString::number(kLastSensor);
    // Example: after reading 1 to 10 the box reads 11 and is set to 10. A box at 1 stays at 1, so
    // the count is at least 1 here. The box keeps the lowered value afterwards.
    if (!allRead && *counter > 1)
        counterBox->setText(shortestDecimalText(*counter - 1));
    // The integer part of the box text is used, so a box of 11.5 that became 10.5 gives 10
    // entries.
    tables_.ChennelNum = qint16(integerPartOf(counterBox->text()).value_or(0));

    // Written whole or not at all: an existing file stays as it was if anything fails.
    if (const auto written = writeWholeFile(*path, listFileBytes(tables_.ChennelNum, tables_.SnTable));
        !written)
        showMessage(kSaveFailed.arg(*path, written.why()), kSystemNotice);
}
