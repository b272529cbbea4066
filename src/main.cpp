#include "app/dialogs.h"
#include "app/form.h"
#include "link/qserial_port_link.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtDialogs dialogs;
    QSerialPortLink link;
    MainWindow window(QCoreApplication::applicationDirPath(), link, dialogs);
    dialogs.setParent(&window.form());
    window.form().show();
    return app.exec();
}
