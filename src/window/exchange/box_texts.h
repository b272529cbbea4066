// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the engineer is told when a box a request reads holds no valid value: the same words in
// every feature that reads the box.
inline const QString kBadDeviceAddressText = QStringLiteral("你输入的设备地址格式有误!");
inline const QString kBadDataLengthText = QStringLiteral("你输入的数据长度格式有误!");
