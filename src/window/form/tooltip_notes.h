// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

// Where a note stands below a control's own tooltip; the upper one first.
enum class ToolTipNote { Upper, Lower };

// Notes below a control's own tooltip (the one it had when the first note came, often the
// layout's), each replaced by its owner alone: the tooltip is the control's own text, then
// each note that is not empty, a line apart. An empty note takes its place away.
void setToolTipNote(QWidget* control, ToolTipNote place, const QString& note);

// Runs `refresh` right before `control` shows its tooltip, so a tooltip that depends on state
// nothing announces (the port lost, time passing) is current when it is seen. It stops when
// `context` is destroyed.
void refreshBeforeToolTip(QWidget* control, QObject* context, std::function<void()> refresh);
