// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "client/module_client.h"
#include "module/reply_status.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class Transport;

// A module found by a scan: where it answered, and its sensor count where the module gives it.
struct ScanFind {
    int address = 0;
    int rate = 0;
    std::optional<int> sensors;
    bool operator==(const ScanFind&) const = default;
};

// Finds the modules on a line: every address of a range probed at each rate. A rate where exactly
// one module answered is also asked for its sensor count (a broadcast, which several modules
// would answer at once). The modules of a rate are reported once that rate is done. The client
// and the transport are the scan's alone while it runs; it leaves the transport at the last rate
// tried. A Modbus TCP gateway's own answer for an address (no path, no response) is no module.
class BusScan : public QObject {
    Q_OBJECT
public:
    BusScan(ModuleClient& client, Transport& transport, QObject* parent = nullptr);

    void start(const QList<int>& rates, int from, int to, std::optional<int> timeoutMs = std::nullopt,
               int retries = 0);
    // Ends the scan now: the call in flight is cancelled and finished(true) follows at once.
    void stop();
    bool running() const { return running_; }

    // A probe's wait for an answer unless one is given: shorter than the client's default.
    static std::chrono::milliseconds probeTimeout(const ModuleClient& client);

signals:
    void rateStarted(int rate, int timeoutMs);
    void progressed(int done, int total, int rate, int address);
    void found(const ScanFind& find);
    // Something answered at the address just probed; found() follows once its rate is done.
    void heard(int address, int rate);
    // A gateway answered for the address just probed: GatewayNoPath or GatewayNoReply.
    void gatewayAnswered(int address, int rate, ReplyStatus status);
    // stopped: by stop(); failure: why the scan could not go on (the port went away, a rate the
    // port refuses), empty otherwise.
    void finished(bool stopped, const QString& failure);

private:
    void nextRate();
    void probeNext();
    void countAtRate();
    void end(const QString& failure = {});

    ModuleClient& client_;
    Transport& transport_;
    QList<int> rates_;
    int from_ = 1;
    int to_ = 1;
    CallOptions options_;     // as given
    CallOptions rateOptions_; // for the probes at the rate being tried
    qsizetype rateIndex_ = 0;
    int rate_ = 0;
    int address_ = 0;
    int done_ = 0;
    QList<int> answered_;
    bool running_ = false;
    bool stopping_ = false;
};
