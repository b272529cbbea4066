// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "heap_settings.h"
#include "link/mapped_port_link.h"
#include "link/port_names.h"
#include "main_window.h"
#include "qt_translations.h"
#include "record/record_window.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("kr7300d-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR7300_VERSION));
    // --help, --version and mistakes are answered without a display, Qt's own options
    // (-platform, ...) let through; the application takes those out, and the rest is read again.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const CommandLine early = parseArguments(arguments, QtOptions::Present); early.exitCode)
        return printAndEnd(early);

    // The layers' warnings stay; their traces (every frame a scan sends and receives) would fill
    // the journal. On demand: QT_LOGGING_RULES="kr7300.*.debug=true".
    QLoggingCategory::setFilterRules(QStringLiteral("kr7300.*.debug=false"));
    tuneHeapForPolling();
    // Qt's own file dialogs, not the desktop's: those speak the system's language, and the window
    // speaks Chinese whatever the system's.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    installQtTranslations(app);
    // Dates and sizes in those dialogs as well. Numbers typed into the boxes still follow the
    // system's own conventions, as they always did.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QGuiApplication::setDesktopFileName(QStringLiteral("kr7300d-tool"));
    const CommandLine options = parseCommandLine(app);
    setCommandLinePorts(options.ports);

    QtDialogs dialogs;
    MappedPortLink link;
    link.setConnectTimeout(options.connectTimeout);
    MainWindow window(QCoreApplication::applicationDirPath(), link, dialogs);
    dialogs.setParent(&window.form());
    window.form().show();
    if (options.sensorOperations)
        window.openSensorOperations();
    if (options.record) {
        RecordWindow& record = window.openRecord();
        if (!options.recordFile.isEmpty())
            record.startRecording(options.recordFile);
    }
    if (options.scan)
        window.openBusScan();
    if (options.traffic)
        window.openTraffic();
    return app.exec();
}
