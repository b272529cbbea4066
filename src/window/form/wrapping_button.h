// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button whose caption wraps onto further lines when one line is too wide for the
// button, as the window's small square buttons need ("自动写入", "从文件导入序列号"). The text
// itself is unchanged; only its drawing differs.
class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
