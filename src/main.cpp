/*
 * Starts the tool: reads the command line, builds the main window on one serial link and the Qt
 * dialogs, and shows its form.
 */
#include "app/dialogs.h"
#include "app/form.h"
#include "command_line.h"
#include "link/qserial_port_link.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr7300d-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR7300_VERSION));
    const CommandLine options = parseCommandLine(app);

    QtDialogs dialogs;
    // Declared before the window, so destroyed after it: the window keeps references to the link
    // and the dialogs.
    QSerialPortLink link;
    MainWindow window(QCoreApplication::applicationDirPath(), link, dialogs);
    dialogs.setParent(&window.form());
    window.form().show();
    if (options.sensorOperations)
        window.openSensorOperations();
    return app.exec();
}
