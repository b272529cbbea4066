// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window.h"

#include "address/module_address.h"
#include "companion_windows.h"

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "exchange/reception.h"
#include "exchange/send_sequence.h"
#include "form/dialogs.h"
#include "form/form.h"
#include "link/serial_link.h"
#include "polling/register_polling.h"
#include "ports/port_setup.h"
#include "record/record_window.h"
#include "scan/scan_window.h"
#include "sensors/identification.h"
#include "sensors/sensor_operations_window.h"
#include "sensors/serial_number_readout.h"
#include "sensors/serial_number_tables.h"
#include "sensors/serial_number_writeback.h"
#include "traffic/exchange_traffic.h"
#include "traffic/traffic_log.h"
#include "traffic/traffic_window.h"
#include "verdict/exchange_verdict.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Each caption is both the key given to companions_->add below and the one the open methods pass
// to companions_->open, so a window is found only when both use the same constant.
const QString kSensorOperationsCaption = QStringLiteral("传感器操作区");
const QString kRecordCaption = QStringLiteral("温度记录");
const QString kScanCaption = QStringLiteral("总线扫描");
const QString kTrafficCaption = QStringLiteral("通讯记录");
} // namespace

// Members are built in their header order, not in this list's order. Each feature here takes only
// objects declared above it in the header (the form, tap, tracker, send sequence, reception and
// tables), so moving a declaration below its user would dereference an empty pointer.
// sensorDialogs_ reads sensorOperations_ only when a dialog is raised, so that pointer may still
// be null here.
MainWindow::MainWindow(QString programDirectory, SerialLink& link, Dialogs& dialogs, QString userDirectory)
    : form_(std::make_unique<Form>()), link_(link), tap_(std::make_unique<ExchangeTap>()),
      tracker_(std::make_unique<ExchangeTracker>(*tap_, link)),
      portSetup_(
          std::make_unique<PortSetup>(*form_, link, dialogs, programDirectory, std::move(userDirectory))),
      sendSequence_(std::make_unique<SendSequence>(*form_, link)),
      reception_(std::make_unique<Reception>(*form_, link, *sendSequence_)),
      polling_(std::make_unique<RegisterPolling>(*form_, link, dialogs, *sendSequence_, *reception_)),
      address_(std::make_unique<ModuleAddress>(*form_, dialogs, *sendSequence_, *reception_)),
      sensorDialogs_(
          std::make_unique<DialogsOver>(dialogs, [this]() -> QWidget* { return sensorOperations_; })),
      identification_(
          std::make_unique<SensorIdentification>(*form_, *sensorDialogs_, *sendSequence_, *reception_)),
      serialNumbers_(std::make_unique<SerialNumberTables>()),
      serialReadout_(std::make_unique<SerialNumberReadout>(*form_, *sensorDialogs_, *sendSequence_,
                                                           *reception_, *serialNumbers_, programDirectory)),
      serialWriteback_(std::make_unique<SerialNumberWriteback>(
          *form_, *sensorDialogs_, *sendSequence_, *reception_, *serialNumbers_, programDirectory)) {
    Form& f = *form_;
    // Every connection below uses handlers_ as its context, so all of them are broken together
    // when it is destroyed. The lambdas hold references into the unique_ptr members and must not
    // outlive them.
    QObject* context = handlers_.get();
    PortSetup& ports = *portSetup_;
    // activated: every selection by the user (list, arrow keys, or an entry's name typed and
    // committed), never a mere change of the edit text nor a selection from code.
    QObject::connect(f.Combo1, &QComboBox::activated, context, [&ports] { ports.combo1Click(); });
    QObject::connect(f.cmdCom, &QPushButton::clicked, context, [&ports] { ports.cmdComClick(); });

    // onComm is raised for every event of the link; only the lost-link event shows the loss, with
    // the link's own error text.
    QObject::connect(&link, &SerialLink::onComm, context, [&ports, &link] {
        if (link.commEvent() == SerialLink::kEventLinkLost)
            ports.showPortLost(link.errorText());
    });

    RegisterPolling& polling = *polling_;
    QObject::connect(f.comDoOnce, &QPushButton::clicked, context, [&polling] { polling.comDoOnceClick(); });
    QObject::connect(f.cmdOneM, &QPushButton::clicked, context, [&polling] { polling.cmdOneMClick(); });
    // Each tick of Timer2 sends one register query. The loop button sets the interval and starts
    // the timer, and the stop button disables it.
    QObject::connect(f.Timer2, &IntervalTimer::tick, context, [&polling] { polling.Timer2Tick(); });
    QObject::connect(f.cmdStopOnce, &QPushButton::clicked, context,
                     [&polling] { polling.cmdStopOnceClick(); });

    ModuleAddress& address = *address_;
    QObject::connect(f.cmdReadAdd, &QPushButton::clicked, context, [&address] { address.cmdReadAddClick(); });
    QObject::connect(f.cmdChangeID, &QPushButton::clicked, context,
                     [&address] { address.cmdChangeIDClick(); });

    SensorIdentification& identification = *identification_;
    QObject::connect(f.cmdAutoInput, &QPushButton::clicked, context,
                     [&identification] { identification.cmdAutoInputClick(); });
    QObject::connect(f.cmdAutoSearch, &QPushButton::clicked, context,
                     [&identification] { identification.cmdAutoSearchClick(); });

    SerialNumberReadout& readout = *serialReadout_;
    QObject::connect(f.cmdReadSensorID, &QPushButton::clicked, context,
                     [&readout] { readout.cmdReadSensorIDClick(); });
    QObject::connect(f.cmdReadSNAll, &QPushButton::clicked, context,
                     [&readout] { readout.cmdReadSNAllClick(); });
    QObject::connect(f.Timer6, &IntervalTimer::tick, context, [&readout] { readout.Timer6Tick(); });
    QObject::connect(f.cmdSaveSn, &QPushButton::clicked, context, [&readout] { readout.cmdSaveSnClick(); });

    SerialNumberWriteback& writeback = *serialWriteback_;
    QObject::connect(f.cmdOpenFile, &QPushButton::clicked, context,
                     [&writeback] { writeback.cmdOpenFileClick(); });
    QObject::connect(f.cmdFirst, &QPushButton::clicked, context, [&writeback] { writeback.cmdFirstClick(); });
    QObject::connect(f.cmdWriteNext, &QPushButton::clicked, context,
                     [&writeback] { writeback.cmdWriteNextClick(); });
    QObject::connect(f.cmdWriteAllSn, &QPushButton::clicked, context,
                     [&writeback] { writeback.cmdWriteAllSnClick(); });
    QObject::connect(f.cmdStopWrite, &QPushButton::clicked, context,
                     [&writeback] { writeback.cmdStopWriteClick(); });
    QObject::connect(f.Timer3, &IntervalTimer::tick, context, [&writeback] { writeback.Timer3Tick(); });

    // The tap is handed to both the sending and the receiving side, so what the window writes and
    // what it reads reach the same watchers. This is set before the load step at the end.
    sendSequence_->setTap(tap_.get());
    reception_->setTap(tap_.get());
    verdict_ = std::make_unique<ExchangeVerdict>(f, *tracker_);
    // The log is a child of the form and is deleted with it. ExchangeTraffic is a child of the
    // log, so the tracker's exchanges are appended to it for as long as the log exists.
    trafficLog_ = new TrafficLog(TrafficLog::kDefaultCapacity, form_.get());
    auto* exchangeTraffic = new ExchangeTraffic(*tracker_, {}, trafficLog_);
    QObject::connect(exchangeTraffic, &ExchangeTraffic::traffic, trafficLog_, &TrafficLog::append);

    // The port, the address and register boxes, the values and the query buttons stay in sight
    // whatever a companion covers.
    companions_ = new CompanionWindows(f, f.Frame5->geometry() | f.Frame10->geometry() |
                                              f.Frame2->geometry() | f.Frame11->geometry());
    // Each factory creates its window on the first call only, keeps the pointer in its member, and
    // returns that same window on every later call.
    companions_->add(kSensorOperationsCaption, [this]() -> QWidget& {
        if (!sensorOperations_)
            sensorOperations_ = new SensorOperationsWindow(*form_);
        return *sensorOperations_;
    });
    companions_->add(kRecordCaption, [this]() -> QWidget& {
        if (!record_) {
            record_ = new RecordWindow(*tracker_, link_, form_.get());
            // The record window asks the port setup, at the moment it needs to know, whether a
            // port is chosen, instead of holding a copy of that state.
            record_->setPortChosen([this] { return portSetup_->portChosen(); });
        }
        return *record_;
    });
    companions_->add(kScanCaption, [this]() -> QWidget& {
        if (!busScan_)
            busScan_ = makeBusScan();
        return *busScan_;
    });
    companions_->add(kTrafficCaption, [this]() -> QWidget& {
        if (!traffic_)
            traffic_ = new TrafficWindow(*trafficLog_, form_.get());
        return *traffic_;
    });

    // Loading runs last, once every handler is connected and the taps are set, so whatever it
    // changes meets a fully wired window.
    ports.load();
}

// The returned reference is valid only because opening runs the factory registered above under the
// same caption, which sets sensorOperations_. The same holds for the three open methods below.
SensorOperationsWindow& MainWindow::openSensorOperations() {
    companions_->open(kSensorOperationsCaption);
    return *sensorOperations_;
}

RecordWindow& MainWindow::openRecord() {
    companions_->open(kRecordCaption);
    return *record_;
}

ScanWindow& MainWindow::openBusScan() {
    companions_->open(kScanCaption);
    return *busScan_;
}

TrafficWindow& MainWindow::openTraffic() {
    companions_->open(kTrafficCaption);
    return *traffic_;
}

ScanWindow* MainWindow::makeBusScan() {
    // What the scan does to the main window, said in the scan window while it runs.
    static const QString kPollingStopped =
        QStringLiteral("已停止主窗口的循环采集；扫描期间串口归扫描使用，主窗口暂不收发。");
    static const QString kWindowWaits = QStringLiteral("扫描期间串口归扫描使用，主窗口暂不收发。");
    auto* scan = new ScanWindow(link_, form_.get());
    QObject::connect(scan, &ScanWindow::traffic, trafficLog_, &TrafficLog::append);
    // A scan can start while looping polling is on, shown by Timer2 ticking. In that case polling
    // is stopped exactly as the stop button does it, and the scan window gets kPollingStopped;
    // otherwise it gets kWindowWaits.
    QObject::connect(scan, &ScanWindow::scanStarting, handlers_.get(), [this, scan] {
        const bool polling = form_->Timer2->isTicking();
        if (polling)
            polling_->cmdStopOnceClick(); // as the engineer's "停止"
        scan->setPollingNote(polling ? kPollingStopped : kWindowWaits);
    });
    // The address into the address box, and the rate selected and put in effect as choosing a
    // port does, so the next query reaches the module.
    // The port went away under the scan: the main window says so as for a loss of its own.
    QObject::connect(scan, &ScanWindow::portLost, handlers_.get(),
                     [this](const QString& why) { portSetup_->showPortLost(why); });
    QObject::connect(scan, &ScanWindow::moduleChosen, handlers_.get(), [this](int address, int rate) {
        // The address is written as decimal text: 5 becomes "5", which the next query reads back
        // from the box.
        form_->txtStationID->setText(QString::number(address));
        portSetup_->useRate(rate);
    });
    return scan;
}

// handlers_ is declared first and would be destroyed last. Resetting it here deletes it before
// every other member, so the connections die before the features, form and companion windows that
// their lambdas refer to.
MainWindow::~MainWindow() {
    handlers_.reset();
}
