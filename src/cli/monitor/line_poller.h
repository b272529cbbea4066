// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/line_choice.h"
#include "cli/monitor/monitor_config.h"
#include "cli/round_schedule.h"
#include "module/reply_status.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class ModuleClient;
class Transport;

// One poll of one module as the monitor publishes it.
struct ModulePoll {
    int address = 1;
    QDateTime time;       // when its answer (or the lack of one) was known
    ReplyOutcome outcome; // ok, or the fault: never a temperature then
    QString detail;       // other-address: who answered; a port fault: the system's reason
    QList<quint16> words; // the registers as the module sent them; empty unless ok
};

// The modules of one line, polled in turn on its own link: each module every interval from its
// last poll's start; one that stops answering goes offline and is asked again after a backoff
// that doubles up to its cap, so that it costs the others one timeout now and then. A lost port
// makes every module offline and is opened again after a backoff of its own. Lines never wait
// for each other: each poller owns its link and client and works from the event loop.
class LinePoller : public QObject {
    Q_OBJECT
public:
    LinePoller(const LineConfig& config, const LineChoice& choice, QObject* parent = nullptr);
    ~LinePoller() override;

    void start();
    // Cancels the request in flight and closes the port; no signal after it.
    void stop();

    const LineConfig& config() const { return config_; }
    bool portOpen() const;

signals:
    void polled(const ModulePoll& poll);
    // A module's availability as first known and at each change.
    void availabilityChanged(int address, bool online);
    // The port went away or could not be opened (`why`), or opened again (`why` empty).
    void portChanged(bool open, const QString& why);

private:
    struct Module {
        int address = 1;
        RoundSchedule schedule;
        qint64 dueMs = 0;
        int silentPolls = 0;
        std::optional<bool> online;
        qint64 backoffMs = 0;
    };

    void open();
    void next();
    void poll(Module& module);
    void answered(Module& module, qint64 startedMs, const ModulePoll& poll, bool silent, bool lineFault);
    void setOnline(Module& module, bool online);
    void lineLost(const QString& why);

    LineConfig config_;
    LineChoice choice_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ModuleClient> client_;
    QList<Module> modules_;
    QElapsedTimer clock_;
    QTimer wake_;   // the next module due
    QTimer reopen_; // the port's next try
    qint64 reopenBackoffMs_ = 0;
    bool busy_ = false;
    bool stopped_ = true;
    bool portReported_ = false; // a failed open said once until the port opens
};
