// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A straight line across the control's box, drawn in the window-text colour.
class LineControl : public QWidget {
    Q_OBJECT
public:
    explicit LineControl(bool slash, QWidget* parent = nullptr);
    bool isSlash() const { return slash_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool slash_;
};
