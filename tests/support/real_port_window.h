// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form/form.h"
#include "link/mapped_port_link.h"
#include "main_window.h"
#include "recording_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTest>

// What the tool finds at start-up on a machine with one module: comm.set in its program
// directory choosing COM4 at 19200 baud. COM4 itself is mapped by the test (KR7300_COM4).
inline bool writeCommSet(const QString& programDirectory, const QByteArray& content = "4,19200\r\n") {
    QFile settings(QDir(programDirectory).filePath("comm.set"));
    return settings.open(QIODevice::WriteOnly) && settings.write(content) == content.size();
}

// The whole window, wired as the tool builds it, on the real serial port or device server; message boxes and
// file dialogs are recorded. Start-up runs in the constructor. Link with `wiring`.
struct RealPortWindow {
    explicit RealPortWindow(const QString& programDirectory) : window(programDirectory, link, dialogs) {}

    Form& form() { return window.form(); }
    // Shows the main window and waits until it is; whether start-up opened its port as well.
    bool showOnItsPort() {
        form().show();
        return QTest::qWaitForWindowExposed(&form()) && link.portOpen();
    }

    MappedPortLink link;
    RecordingDialogs dialogs;
    MainWindow window;
};
