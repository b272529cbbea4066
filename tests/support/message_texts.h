// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the engineer reads: the tool's texts, written out once for every test that expects one.

namespace PollingText {
// A test compares each recorded text with these, so each must match the tool's character for
// character, full-width and ASCII punctuation alike. The same text also appears under other
// namespaces so that each feature's tests name their own.
inline const QString kBadStationId = QStringLiteral("你输入的设备地址格式有误!");
inline const QString kBadFunctionCode = QStringLiteral("你输入的功能码格式有误!");
inline const QString kBadDataLength = QStringLiteral("你输入的数据长度格式有误!");
inline const QString kBadStartId = QStringLiteral("你输入的起始地址格式有误!");
// It differs from kBadDataLength only by the 1-24 range it adds, so a test can tell a malformed
// length from one outside 1 to 24.
inline const QString kDataLengthRange = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");
inline const QString kPortNotOpen = QStringLiteral("打开串口出错，请确定串口是否已被占用");
// The two interval texts name different lower bounds, 100 and 50; a test expects the one the tool
// shows in its case.
inline const QString kIntervalNotNumber =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
inline const QString kIntervalRange =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
} // namespace PollingText

namespace AddressText {
inline const QString kBadNewAddress = QStringLiteral("请指定正确的设备地址，正确值范围为0-249!");
inline const QString kBadCurrentAddress = QStringLiteral("你输入的设备地址格式有误!");
// %1 is filled with QString::arg: kReport.arg("5") gives the text, a newline, then 5.
inline const QString kReport = QStringLiteral("设备当前地址为:\n%1"); // as the box shows it
} // namespace AddressText

namespace IdentificationText {
inline const QString kBadStationId = QStringLiteral("你输入的设备地址格式有误!");
inline const QString kBadPosition = QStringLiteral("你输入的传感器编号格式有误!");
inline const QString kPositionRange = QStringLiteral("你输入的传感器编号格式有误,正确的值应该为1-24!");
inline const QString kOneSensorOnly =
    QStringLiteral("请确保模块上只接了一个传感器，并指定了正确的传感器编号");
// It takes two arguments and ends with a newline, so kLine.arg(1).arg(serial) gives one line per
// sensor, and several such lines can be joined.
inline const QString kLine = QStringLiteral("传感器编号:%1序列号为：%2\n"); // as the box shows it
inline const QString kCount = QStringLiteral("当前设备搜索到的传感器个数为:\n%1");
} // namespace IdentificationText

namespace SerialNumberText {
inline const QString kBadReadCounter = QStringLiteral("你输入的传感器编号格式有误，正确值为1-24!");
inline const QString kReadDone = QStringLiteral("读取完成");
inline const QString kSystemNotice = QStringLiteral("系统提示");
inline const QString kBadCounter = QStringLiteral("你输入的编程格式有误，正确值为1-24!");
inline const QString kCounterRange = QStringLiteral("你输入的传感器编号格式有误,正确的值应该为1-24!");
inline const QString kBadFile = QStringLiteral("输入的文件数据格式有误！请检查");
inline const QString kImportFirst = QStringLiteral("请先导入按正确的传感器序列号格式");
inline const QString kModuleTestNotice = QStringLiteral("模块测试软件提示");
inline const QString kWritingDone = QStringLiteral("操作结束");
} // namespace SerialNumberText
