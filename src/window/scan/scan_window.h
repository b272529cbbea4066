// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/bus_scan.h"
#include "client/traffic_row.h"
#include "module/reply_status.h"

#include <QList>
#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ModuleClient;
class SerialLink;
class SerialTransport;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "总线扫描": finds the modules on the line the main window has open. Rates to try, an address
// range, "开始扫描"/"停止", a progress bar and a table of the modules found; choosing one (double
// click or "选用") hands its address and rate to the main window.
//
// The scan has the port to itself: it closes the main window's link, opens the same port on a
// link of its own for its client, and gives the port back to the main window's link when it
// ends, so no byte of the scan reaches the main window and none of the window's reaches the scan.
// A port that goes away during the scan is not opened again: the scan ends saying so, and the
// main window learns it as of a port lost under its own polling.
//
// Through a device server the client frames as the connection does, and the scan asks at the
// rate of the server's serial side alone (set on the server, not from here): at any other rate
// a module would answer all the same and be listed at a rate it does not speak. A Modbus TCP
// gateway's own answers for an address (no path, no response) are counted apart, not as modules.
class ScanWindow : public QWidget {
    Q_OBJECT
public:
    using LinkFactory = std::function<std::unique_ptr<SerialLink>()>;

    // A child window of `parent` (the main window), closed with it. `mainLink` is the main
    // window's link; `makeLink` makes the scan's own (a MappedPortLink unless given: the port or device
    // server the main window's port number leads to).
    ScanWindow(SerialLink& mainLink, QWidget* parent, LinkFactory makeLink = {});
    ~ScanWindow() override;

    // Shown while the scan runs: what was done to the main window's polling.
    void setPollingNote(const QString& note);
    bool scanning() const;

    QList<int> chosenRates() const;

signals:
    // Before the first request of a scan, and after its last.
    void scanStarting();
    void scanEnded();
    // A found module chosen: its address and rate.
    void moduleChosen(int address, int rate);
    // The port went away during the scan, for this reason; it stays closed until chosen again.
    void portLost(const QString& why);
    // Every request and reply of the scan, as its module client tells them.
    void traffic(const TrafficRow& row);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void stop();
    void onFound(const ScanFind& find);
    void onProgress(int done, int total, int rate, int address);
    void onGatewayAnswer(int address, ReplyStatus status);
    void onFinished(bool stopped, const QString& failure);
    // Empty when the main window's link is open again; else why not, to be said.
    QString giveBackPort(bool portLost);
    void chooseRow(int row);
    void setRunning(bool running);

    SerialLink& mainLink_;
    LinkFactory makeLink_;
    std::unique_ptr<SerialLink> link_; // the scan's own, while it runs
    std::unique_ptr<SerialTransport> transport_;
    std::unique_ptr<ModuleClient> client_;
    std::unique_ptr<BusScan> scan_;
    QList<QCheckBox*> rateBoxes_;
    QSpinBox* from_;
    QSpinBox* to_;
    QSpinBox* timeout_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QPushButton* chooseButton_;
    QProgressBar* progress_;
    QLabel* status_;
    QLabel* pollingNote_;
    QLabel* lineNote_;    // where the scan asks, when that limits its rates
    QLabel* gatewayNote_; // a gateway's own answers, counted apart
    QMap<ReplyStatus, QList<int>> gatewayAnswers_;
    QList<ScanFind> unlisted_; // heard at the rate being tried, listed once it is done
    QTableWidget* table_;
};
