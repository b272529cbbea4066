// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

// Whether a stream goes to a terminal (a person watching) rather than a pipe or a file.
bool isTerminal(std::FILE* stream);

// Long work's progress on standard error: a bar redrawn in place on a terminal; in a pipe no
// bar, only the notes, as plain lines. Results go to standard output as plain lines either way;
// a result printed while the bar shows takes its place first.
class Progress {
public:
    Progress(QString label, int total, bool terminal = isTerminal(stderr));
    ~Progress();

    void setLabel(const QString& label);
    void advance(int steps = 1);
    // A result line on standard output.
    void result(const QString& line);
    // A remark on standard error (a failed entry, a rate finished).
    void note(const QString& line);
    void finish();

private:
    void clearBar();
    void drawBar(bool force);

    QString label_;
    int total_;
    int done_ = 0;
    bool terminal_;
    bool shown_ = false;
    QElapsedTimer sinceDrawn_;
};
