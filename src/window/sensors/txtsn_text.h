// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Form;

// The most lines TXTSN keeps. A whole read of 24 positions is 24 lines and the longest list
// import 129; past 1,000 lines the oldest go, so that a line left listening (noise after a
// read) cannot grow the text, its copy and their memory without end.
constexpr int kTxtsnMaxLines = 1000;

// Appends to the end of TXTSN's text, whatever the cursor's place; CR LF ends a line. Beyond
// kTxtsnMaxLines ended lines, the oldest are dropped.
void appendToTxtsn(Form& form, const QString& text);
