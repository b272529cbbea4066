// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class Form;
class QPlainTextEdit;

// The sensor operations, usable: frmMain's hidden Frame4, moved into a top-level window of its
// own with every group and control shown at its place, and beside it a read-only view of the
// observation text TXTSN, whatever TXTSN's own visibility. The controls stay the form's own
// objects with their handlers, timers and state; only their parent changes.
//
// The window is a child of the form, so it lives and dies with it; the wiring places it, and
// closes it with the main window.
class SensorOperationsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SensorOperationsWindow(Form& form);

    QPlainTextEdit* observationView() const { return view_; }

protected:
    // The view takes the width and height the sensor groups leave.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes a change of TXTSN's text (at `position`, `removed` characters replaced by `added`)
    // on the copy.
    void mirrorChange(int position, int removed, int added);
    void showNewest();

    Form& form_;
    QPlainTextEdit* view_;
};
