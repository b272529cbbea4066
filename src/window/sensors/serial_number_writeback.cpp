// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/serial_number_writeback.h"

#include "exchange/reception.h"
#include "exchange/reply_bytes.h"
#include "exchange/request_frames.h"
#include "exchange/send_sequence.h"
#include "form/form.h"
#include "form/tooltip_notes.h"
#include "module/hex_text.h"
#include "module/numbers.h"
#include "module/protocol.h"
#include "module/serial_number.h"
#include "module/serial_number_list.h"
#include "sensors/serial_number_tables.h"
#include "sensors/txtsn_text.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace {

// Every text the engineer sees from the import and the write-back.
const QString kBadFile = QStringLiteral("输入的文件数据格式有误！请检查");
const QString kImportFirst = QStringLiteral("请先导入按正确的传感器序列号格式");
const QString kModuleTestNotice = QStringLiteral("模块测试软件提示");
const QString kOnlyEntries = QStringLiteral("导入的序列号条数仅为%1,下一个就循环操作了！");
const QString kWritingDone = QStringLiteral("操作结束");
const QString kSystemNotice = QStringLiteral("系统提示");
const QString kWritten = QStringLiteral("成功将编号为:%1的传感器序列号写为：%2\r\n");

// The tooltip of "下一个": a click moves the box on first, then writes the entry it points to.
const QString kNextWrites =
    QStringLiteral("点击“下一个”：编号框由 %1 加 1 为 %2，把导入的第 %2 条（%3）写入传感器编号 %2。");
const QString kNextBadEntry =
    QStringLiteral("点击“下一个”：编号框由 %1 加 1 为 %2；导入的第 %2 条不是 8 个十六进制字节，"
                   "不写入，只提示先导入。");
const QString kNextWraps =
    QStringLiteral("点击“下一个”：编号框由 %1 加 1 为 %2，超过导入的 %3 条，不写入，"
                   "只提示并把编号框置 1；再点一次写入的是第 2 条，第 1 条用“第一个”写。");
const QString kNextNothingImported = QStringLiteral("尚未导入序列号：点击“下一个”不写入，只提示先导入。");
const QString kNextNoNumber = QStringLiteral("编号框不是数字：点击“下一个”不写入，只提示先导入。");
const QString kNextSkips = QStringLiteral("编号框先加 1 再写入：“自动写入”停止后编号框指向的那一条还没写，"
                                          "直接点“下一个”会跳过它。");

const QString kOpenFilter = QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");
const QString kOpenTitle = QStringLiteral("打开文件");
constexpr int kOpenFlags = CommonDialog::FileMustExist | CommonDialog::PathMustExist |
                           CommonDialog::NoChangeDir | CommonDialog::HideReadOnly;

constexpr int kWriteAllInterval = 2000;

} // namespace

// Hooks serial-number write replies to serialNumberWriteReply and keeps the "下一个" tooltip current.
// It is refreshed when the entry box changes and again just before the tooltip shows, because a
// save in the readout can change ChennelNum without touching that box.
SerialNumberWriteback::SerialNumberWriteback(Form& form, Dialogs& dialogs, SendSequence& send,
                                             Reception& reception, SerialNumberTables& tables,
                                             QString programDirectory)
    : form_(form), dialogs_(dialogs), send_(send), tables_(tables),
      programDirectory_(std::move(programDirectory)) {
    reception.setHandler(CmdModeSerialNumberWrite,
                         [this](const QByteArray& reply) { serialNumberWriteReply(reply); });
    const auto show = [this] { showNextWrite(); };
    QObject::connect(form_.txtObjSensorid, &QLineEdit::textChanged, &context_, show);
    // The entry count also changes with a save of the readout.
    refreshBeforeToolTip(form_.cmdWriteNext, &context_, show);
    showNextWrite();
}

// The box is moved by one: "3" gives "4" and "2.5" gives "3.5". Text that is not a number gives no
// value, and the callers treat that as nothing imported.
std::optional<QString> SerialNumberWriteback::nextCursorText(const QString& cursorText) {
    const std::optional<double> cursor = numberFromText(cursorText);
    if (!cursor)
        return std::nullopt;
    return shortestDecimalText(*cursor + 1);
}

// Picks the tip in the same order cmdWriteNextClick checks: no number, nothing imported, past the
// entry count, then whether the entry could be written. Example: box 5 with 5 entries gives next
// 6, which is over 5, so the wrap tip names 5, 6 and 5.
void SerialNumberWriteback::showNextWrite() {
    const QString now = form_.txtObjSensorid->text();
    const std::optional<QString> next = nextCursorText(now);
    const qint16 count = tables_.ChennelNum;
    QString tip;
    if (!next) {
        tip = kNextNoNumber;
    } else if (count == 0) {
        tip = kNextNothingImported;
    } else if (integerPartOf(*next).value_or(0) > count) {
        tip = kNextWraps.arg(now, *next).arg(count);
    } else {
        // An entry counts as writable only if it fills completely and every field parses as a hex
        // byte. This is the same test write() applies to the boxes.
        const FillFields fill = fillFields(tables_.SnFileLines, *next);
        const bool writable =
            fill.complete && std::all_of(fill.fields.cbegin(), fill.fields.cend(), [](const QString& field) {
                return hexByteFromText(field).has_value();
            });
        tip = writable ? kNextWrites.arg(now, *next, fill.fields.join(u' ')) : kNextBadEntry.arg(now, *next);
    }
    tip += QLatin1Char('\n') + kNextSkips;
    // An unchanged tip is left as it is, since this runs before every tooltip display.
    if (form_.cmdWriteNext->toolTip() != tip)
        form_.cmdWriteNext->setToolTip(tip);
}

// Sets messageOpen_ around the modal box, so Timer3Tick drops ticks that arrive while the box is
// open.
void SerialNumberWriteback::showMessage(const QString& text, const QString& title, Dialogs::Buttons buttons) {
    messageOpen_ = true;
    dialogs_.message(text, title, buttons);
    messageOpen_ = false;
}

void SerialNumberWriteback::showSensorOperations() {
    form_.PictureShow->hide();
    form_.TXTSN->show();
}

void SerialNumberWriteback::cmdOpenFileClick() {
    importList();
    showNextWrite();
}

// Cancelling the dialog or getting an empty path is reported as a bad file, unlike the readout's
// save, which returns silently. TXTSN is cleared only once a path has been chosen.
void SerialNumberWriteback::importList() {
    showSensorOperations();
    CommonDialog& dialog = form_.CommonDialog1;
    dialog.InitDir = programDirectory_;
    dialog.Flags = kOpenFlags;
    dialog.Filter = kOpenFilter;
    dialog.DialogTitle = kOpenTitle;
    const std::optional<QString> path = dialogs_.showOpen(dialog);
    if (!path || path->isEmpty())
        return showMessage(kBadFile);

    form_.TXTSN->clear();
    // Only a regular file: a named pipe would block the window on open, a device never ends.
    if (!QFileInfo(*path).isFile())
        return showMessage(kBadFile);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return showMessage(kBadFile);
    // Reading one byte past the limit tells an oversized file apart from one exactly at the limit,
    // without reading the whole file.
    const QByteArray bytes = file.read(kMaxListFileBytes + 1);
    file.close();
    if (bytes.size() > kMaxListFileBytes)
        return showMessage(kBadFile);

    // What was read before a failure stays: the count, the entries and their lines.
    const ListFileRead read = readListFile(bytes);
    if (!read.count)
        return showMessage(kBadFile);
    // The count is kept before the entries are checked, so a failed import still changes what
    // "下一个" and automatic writing run up to.
    tables_.ChennelNum = *read.count;
    form_.TXTSN->setPlainText(importCountLine(tables_.ChennelNum));
    QString listing;
    for (qsizetype i = 0; i < read.entries.size(); ++i) {
        const int number = int(i) + 1;
        // Entries go to index 1 upward, matching the cursor numbers; index 0 is unused. Example:
        // three entries fill SnFileLines[1] to [3]. Higher indexes keep an earlier import's lines.
        tables_.SnFileLines[size_t(number)] = read.entries[i];
        listing += importEntryLine(number, read.entries[i]);
    }
    // The listing goes through appendToTxtsn, so the TXTSN line cap applies to it.
    appendToTxtsn(form_, listing);
    if (!read.complete)
        return showMessage(kBadFile);
    // Entry 1, also when the count was 0 or less: then it is an earlier import's, if any.
    if (!fillBoxes(QStringLiteral("1")))
        return showMessage(kBadFile);
}

// Only the boxes that have a field are set. When the fill stops part way, the later boxes keep
// their previous text.
bool SerialNumberWriteback::fillBoxes(const QString& cursorText) {
    const FillFields fill = fillFields(tables_.SnFileLines, cursorText);
    for (qsizetype k = 0; k < fill.fields.size(); ++k)
        form_.txtSenseSn[size_t(k)]->setText(fill.fields[k]);
    return fill.complete;
}

// The link reset, the cleared command box and the armed reply all happen before any value is
// checked, so they take effect even when the write then returns false.
bool SerialNumberWriteback::write() {
    form_.txtState->clear();
    // The same preparation as at start-up, so a write also recovers a link left in any state.
    send_.resetLink();
    form_.txtCommand->clear();
    form_.bringToFront(form_.ImgYellow);
    send_.expectReply(CmdModeSerialNumberWrite);

    // A value that is no byte ends the write here, with nothing armed and nothing sent.
    const std::optional<quint8> address = byteFromText(form_.txtStationID->text());
    if (!address)
        return false;
    const QString position = form_.txtObjSensorid->text();
    // The entry box text must itself be a byte. It names the sensor position the module writes to.
    const std::optional<quint8> positionByte = byteFromText(position);
    if (!positionByte)
        return false;
    SerialNumberBytes serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const std::optional<quint8> byte = hexByteFromText(form_.txtSenseSn[i]->text());
        if (!byte)
            return false;
        serial[i] = *byte;
    }
    send_.send(serialNumberWriteFrame(*address, *positionByte, serial));
    // Recorded only after a send, so the confirmation names the position of the write that
    // actually went out.
    writtenPosition_ = position;
    return true;
}

void SerialNumberWriteback::cmdFirstClick() {
    showSensorOperations();
    form_.txtObjSensorid->setText(QStringLiteral("1"));
    form_.txtCommand->clear();
    // Short-circuit: write() runs only if entry 1 filled completely. Either failure gives the same
    // message.
    if (!fillBoxes(form_.txtObjSensorid->text()) || !write())
        showMessage(kImportFirst, kModuleTestNotice);
}

// The box moves on before any other check. A refused click still leaves it advanced, except past
// the count.
void SerialNumberWriteback::cmdWriteNextClick() {
    QLineEdit* cursorBox = form_.txtObjSensorid;
    const std::optional<QString> next = nextCursorText(cursorBox->text());
    if (!next)
        return showMessage(kImportFirst, kModuleTestNotice);
    cursorBox->setText(*next);
    const qint16 count = tables_.ChennelNum;
    if (count == 0)
        return showMessage(kImportFirst, kModuleTestNotice);
    // Example: box 5 with 5 entries becomes 6, which is over 5, so the message shows and the box
    // goes to 1. The next click writes entry 2.
    if (integerPartOf(cursorBox->text()).value_or(0) > count) {
        showMessage(kOnlyEntries.arg(count), {}, Dialogs::Buttons::OkCancel);
        cursorBox->setText(QStringLiteral("1"));
        return;
    }
    showSensorOperations();
    if (!fillBoxes(cursorBox->text()) || !write())
        showMessage(kImportFirst, kModuleTestNotice);
}

// The first Timer3 tick writes the entry in the box and then advances it. Starting from 1
// therefore writes entry 1, unlike "下一个".
void SerialNumberWriteback::cmdWriteAllSnClick() {
    showSensorOperations();
    form_.txtObjSensorid->setText(QStringLiteral("1"));
    // Ticks come every kWriteAllInterval; setting the interval to 0 is how this class stops them.
    form_.Timer3->setInterval(kWriteAllInterval);
}

void SerialNumberWriteback::cmdStopWriteClick() {
    showSensorOperations();
    form_.Timer3->setInterval(0);
}

void SerialNumberWriteback::stopWriting(const QString& text, const QString& title, Dialogs::Buttons buttons) {
    form_.Timer3->setInterval(0);
    showMessage(text, title, buttons);
}

// Example with 3 entries: ticks write entry 1 and move the box to 2, write 2 and move to 3, then
// write 3 and stop with the done message. With no entries, box 1 is already over the count, so it
// ends at once.
void SerialNumberWriteback::Timer3Tick() {
    if (messageOpen_)
        return;
    QLineEdit* cursorBox = form_.txtObjSensorid;
    const qint16 count = tables_.ChennelNum;
    const std::optional<double> cursor = numberFromText(cursorBox->text());
    // A cursor, entry or value that cannot be written ends automatic writing with the manual
    // clicks' message, so the failure is told once and nothing bad goes out.
    if (!cursor)
        return stopWriting(kImportFirst, kModuleTestNotice, Dialogs::Buttons::Ok);
    // The box's integer part is compared, so a box set to a fraction such as 2.5 by hand still
    // ends once it passes the count.
    if (integerPartOf(*cursor) > count)
        return stopWriting(kWritingDone, kSystemNotice, Dialogs::Buttons::OkCancel);
    if (!fillBoxes(cursorBox->text()) || !write())
        return stopWriting(kImportFirst, kModuleTestNotice, Dialogs::Buttons::Ok);
    // The box advances only after a successful write. A stop leaves it on the entry that was last
    // written or refused.
    if (*cursor < count)
        cursorBox->setText(shortestDecimalText(*cursor + 1));
    else
        stopWriting(kWritingDone, kSystemNotice, Dialogs::Buttons::OkCancel);
}

void SerialNumberWriteback::serialNumberWriteReply(const QByteArray& reply) {
    // Replies whose first data byte is not the serial-number family are ignored, so they add
    // nothing to TXTSN.
    if (replyByte(reply, kReplyDataOffset) != kSerialNumberFamily)
        return;
    appendToTxtsn(form_, kWritten.arg(writtenPosition_, replySerialNumberText(reply)));
}
