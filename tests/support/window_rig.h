// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fake_serial_link.h"
#include "form/form.h"
#include "main_window.h"
#include "recording_dialogs.h"
#include "sensors/sensor_operations_window.h"
#include "test_bytes.h"
#include "tick_now.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// Replaces a box's text as a person does: select all, delete, type.
inline void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// The whole window, wired as the tool builds it, on a fake port and recorded message boxes.
// Start-up finds comm.set with COM4 at 19200 baud in a program directory of its own, so the
// port is open and chosen; then the record is cleared. The user's settings folder is a
// temporary one too. `prepare` runs before the window is built (files to place, rights to
// take away). Link with `wiring`.
struct WindowRig {
    QTemporaryDir programDirectory;
    QTemporaryDir userDirectory;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    explicit WindowRig(const QByteArray& settings = "4,19200\r\n",
                       const std::function<void(WindowRig&)>& prepare = {}) {
        QFile file(programDirectory.filePath("comm.set"));
        if (file.open(QIODevice::WriteOnly))
            file.write(settings);
        file.close();
        if (prepare)
            prepare(*this);
        restart();
    }

    // The tool closed and started again on the same folders and port.
    void restart() {
        if (window) {
            window.reset();
            link.setPortOpen(false); // a new process finds the port closed
        }
        window = std::make_unique<MainWindow>(programDirectory.path(), link, dialogs, userDirectory.path());
        link.clearRecord();
    }

    Form& form() { return window->form(); }

    // The main window on screen with the focus, as the engineer finds it after start-up.
    bool showMain() {
        Form& f = form();
        f.show();
        f.activateWindow();
        return QTest::qWaitForWindowExposed(&f) && QTest::qWaitForWindowActive(&f);
    }

    // The sensor operations window on screen with the focus.
    SensorOperationsWindow* showSensorOperations() {
        SensorOperationsWindow& w = window->openSensorOperations();
        w.activateWindow();
        if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitForWindowActive(&w))
            return nullptr;
        return &w;
    }

    QStringList sentFrames() const { return hexTexts(link.frames); }
};
