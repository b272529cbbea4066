// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Ctrl-C (SIGINT) and SIGTERM as a signal on the event loop, so that a run can cancel its
// request in flight, print what it has and exit with its status instead of dying mid-line.
// One signal is enough. Should the event loop not get to it (output blocked on a full pipe),
// a second ends the process as the signal would by default.
class Interruption : public QObject {
    Q_OBJECT
public:
    explicit Interruption(QObject* parent = nullptr);
    ~Interruption() override;

    // Takes the signals from here on; with `hangUps`, SIGHUP too (see hungUp).
    void arm(bool hangUps = false);
    // The signal that came; 0 before one came.
    int signalNumber() const { return signal_; }

    // Ends the process by `signal` as its default would, so that the shell that started the
    // program sees it ended by the signal (a script stops on Ctrl-C); for a run that could not
    // do what it was asked. Returns the shell's status for it where the signal cannot be raised.
    static int endBySignal(int signal);

signals:
    void interrupted();
    // SIGHUP, each time it comes (a daemon reads its configuration again); never ends the run.
    void hungUp();

private:
    bool armed_ = false;
    bool hangUps_ = false;
    int signal_ = 0;
};
