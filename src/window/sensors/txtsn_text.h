// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Form;

// Appends to the end of TXTSN's text, whatever the cursor's place; CR LF ends a line.
void appendToTxtsn(Form& form, const QString& text);
