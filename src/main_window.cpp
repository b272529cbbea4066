/*
 * Builds the window's form and the parts that drive it, all on the one serial link, wires the
 * form's buttons, combo box and timer to those parts, then loads the port setup. Polling is handed
 * the requests and reception parts, so they must exist before it.
 */
#include "main_window.h"

#include "form.h"
#include "port_setup.h"
#include "reception.h"
#include "register_polling.h"
#include "requests.h"
#include "serial_link.h"

#include <QComboBox>
#include <QPushButton>

MainWindow::MainWindow(QString programDirectory, SerialLink& link, Dialogs& dialogs)
    : form_(std::make_unique<Form>()),
      portSetup_(std::make_unique<PortSetup>(*form_, link, dialogs, std::move(programDirectory))),
      requests_(std::make_unique<Requests>(*form_, link)),
      reception_(std::make_unique<Reception>(*form_, link)),
      polling_(std::make_unique<RegisterPolling>(*form_, link, dialogs, *requests_, *reception_)) {
    Form& f = *form_;
    PortSetup& ports = *portSetup_;
    // activated: every selection by the user, never a change of the edit text or from code.
    QObject::connect(f.Combo1, &QComboBox::activated, f.Combo1, [&ports] { ports.combo1Click(); });
    // Each lambda holds a reference to a part the window owns; giving the control as context ends
    // the connection when that control goes.
    QObject::connect(f.cmdCom, &QPushButton::clicked, f.cmdCom, [&ports] { ports.cmdComClick(); });

    RegisterPolling& polling = *polling_;
    QObject::connect(f.comDoOnce, &QPushButton::clicked, f.comDoOnce,
                     [&polling] { polling.comDoOnceClick(); });
    QObject::connect(f.cmdOneM, &QPushButton::clicked, f.cmdOneM, [&polling] { polling.cmdOneMClick(); });
    QObject::connect(f.Timer2, &IntervalTimer::tick, f.Timer2, [&polling] { polling.Timer2Tick(); });
    QObject::connect(f.cmdStopOnce, &QPushButton::clicked, f.cmdStopOnce,
                     [&polling] { polling.cmdStopOnceClick(); });

    ports.load();
}

// Defaulted here, where the owned parts' types are complete, so the unique_ptr members can delete
// them.
MainWindow::~MainWindow() = default;
