// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Ctrl-C (SIGINT) and SIGTERM as a signal on the event loop, so that a long run can end its
// current request, print what it has, and exit with its status instead of dying mid-line.
// Only once armed: a command with nothing to print at the end keeps the default, and ends at
// once. A second signal ends the process at once.
class Interruption : public QObject {
    Q_OBJECT
public:
    explicit Interruption(QObject* parent = nullptr);
    ~Interruption() override;

    // Takes the signals from here on.
    void arm();
    bool requested() const { return requested_; }

signals:
    void interrupted();

private:
    bool armed_ = false;
    bool requested_ = false;
};
