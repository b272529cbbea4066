// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form/dialogs.h"

#include <QStringList>

// Message boxes are recorded, never shown: a modal box would stall a benchmark run, which
// reports what was said instead.
class SilentDialogs : public Dialogs {
public:
    QStringList texts;
    void message(const QString& text, const QString&, Buttons, Icon) override { texts << text; }
};
