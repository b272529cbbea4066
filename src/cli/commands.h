// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/answers.h"
#include "cli/invocation.h"
#include "cli/line_choice.h"
#include "cli/list_files.h"

#include <QObject>
#include <memory>

class Interruption;
class SerialLink;

// One command run to its end on the event loop: requests through the module client, output on
// standard output, messages on standard error, and `finished` with the exit status once.
class CommandRun : public QObject {
    Q_OBJECT
public:
    CommandRun(const Invocation& invocation, const LineChoice& line, ModuleClient& client, SerialLink& link,
               Interruption& interruption);

    virtual void start() = 0;

signals:
    void finished(int status);

protected:
    void complain(const QString& message) const;
    void finish(ExitStatus status);
    // One request with the run's timeout and retries.
    void ask(const ModuleRequest& request, std::function<void(const Answer&)> done);
    // What to tell about a failed answer: "no answer from module 7 (timeout)".
    QString failure(const QString& what, const Answer& answer) const;

    Invocation invocation_;
    LineChoice line_;
    ModuleClient& client_;
    SerialLink& link_;
    Interruption& interruption_;
    CallOptions options_;

private:
    bool finished_ = false;
};

// The run for the invocation's command; serials write takes its list, checked before.
std::unique_ptr<CommandRun> makeCommandRun(const Invocation& invocation, const LineChoice& line,
                                           ModuleClient& client, SerialLink& link,
                                           Interruption& interruption);
std::unique_ptr<CommandRun> makeSerialsWriteRun(const Invocation& invocation, const LineChoice& line,
                                                ModuleClient& client, SerialLink& link,
                                                Interruption& interruption, ListToWrite list);
