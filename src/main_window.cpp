#include "main_window.h"

#include "form.h"
#include "port_setup.h"
#include "serial_link.h"

#include <QComboBox>
#include <QPushButton>

MainWindow::MainWindow(QString programDirectory, SerialLink& link, Dialogs& dialogs)
    : form_(std::make_unique<Form>()),
      portSetup_(std::make_unique<PortSetup>(*form_, link, dialogs, std::move(programDirectory))) {
    Form& f = *form_;
    PortSetup& ports = *portSetup_;
    // activated: every selection by the user, never a change of the edit text or from code.
    QObject::connect(f.Combo1, &QComboBox::activated, f.Combo1, [&ports] { ports.combo1Click(); });
    QObject::connect(f.cmdCom, &QPushButton::clicked, f.cmdCom, [&ports] { ports.cmdComClick(); });

    ports.load();
}

MainWindow::~MainWindow() = default;
