// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/answers.h"
#include "cli/invocation.h"
#include "cli/line_choice.h"
#include "cli/list_files.h"

#include <QObject>
#include <memory>

class Transport;

// One command run to its end on the event loop: requests through the module client, output on
// standard output, messages on standard error, and `finished` with the exit status once.
class CommandRun : public QObject {
    Q_OBJECT
public:
    CommandRun(const Invocation& invocation, const LineChoice& line, ModuleClient& client,
               Transport& transport);

    virtual void start() = 0;
    // Ctrl-C or SIGTERM: ends the run at once (see stop); nothing once it has finished.
    void interrupt();
    // Whether the run ended on stop() without any result a script could use (a list not
    // written, an answer not heard): the program then ends as the signal would.
    bool abandoned() const { return abandoned_; }

signals:
    void finished(int status);

protected:
    // Ends the run at once: the request in flight cancelled, what there is printed, and the
    // status earned so far.
    virtual void stop() = 0;
    void complain(const QString& message) const;
    void finish(ExitStatus status);
    // Ends the run as abandoned.
    void abandon();
    // One request with the run's timeout and retries. A request cancelled by stop() is not
    // answered: the stop ends the run.
    void ask(const ModuleRequest& request, std::function<void(const Answer&)> done);
    // The request in flight cancelled (see ask) and none after it.
    void cancelRequests();
    // What to tell about a failed answer: "no answer from module 7 (timeout)".
    QString failure(const QString& what, const Answer& answer) const;

    Invocation invocation_;
    LineChoice line_;
    ModuleClient& client_;
    Transport& transport_;
    CallOptions options_;

private:
    bool finished_ = false;
    bool abandoned_ = false;
    bool cancelling_ = false;
};

// The run for the invocation's command; serials write takes its list, checked before.
std::unique_ptr<CommandRun> makeCommandRun(const Invocation& invocation, const LineChoice& line,
                                           ModuleClient& client, Transport& transport);
std::unique_ptr<CommandRun> makeSerialsWriteRun(const Invocation& invocation, const LineChoice& line,
                                                ModuleClient& client, Transport& transport, ListToWrite list);
