// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <QByteArray>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

// Shows long work's progress on standard error as a bar, redrawn in place with a carriage return
// and an erase-to-line-end escape, and prints results and notes as whole lines around it. Each
// printed line first erases the bar, then forces a redraw under it. An advance redraws at most
// every 100 ms, unless it reaches the total. finish() stops all drawing for good, and the
// destructor calls it.
bool isTerminal(std::FILE* stream) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(fileno(stream)) != 0;
#endif
}

namespace {
constexpr int kBarWidth = 30;
constexpr int kRedrawMs = 100; // a terminal needs no more; a scan advances far faster
} // namespace

Progress::Progress(QString label, int total, bool terminal)
    : label_(std::move(label)), total_(total > 0 ? total : 1), terminal_(terminal) {
    sinceDrawn_.start();
    drawBar(true);
}

Progress::~Progress() {
    finish();
}

void Progress::setLabel(const QString& label) {
    label_ = label;
    drawBar(true);
}

void Progress::advance(int steps) {
    // Clamped to the total: advance(5) at 28 of 30 gives 30, and reaching the total forces a draw
    // so that the last count always shows.
    done_ = std::min(total_, done_ + steps);
    drawBar(done_ == total_);
}

void Progress::result(const QString& line) {
    clearBar();
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    drawBar(true);
}

void Progress::note(const QString& line) {
    clearBar();
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawBar(true);
}

void Progress::finish() {
    clearBar();
    terminal_ = false; // nothing more is drawn
}

void Progress::clearBar() {
    if (!terminal_ || !shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void Progress::drawBar(bool force) {
    if (!terminal_ || (!force && shown_ && sinceDrawn_.elapsed() < kRedrawMs))
        return;
    sinceDrawn_.restart();
    // Widened to 64 bits before multiplying so that a large count cannot overflow: 7 of 20 done
    // gives 7*30/20 = 10 '#' and 20 '.'.
    const int filled = int(qint64(done_) * kBarWidth / total_);
    QByteArray bar = "\r\033[K[" + QByteArray(filled, '#') + QByteArray(kBarWidth - filled, '.') + "] " +
                     QByteArray::number(done_) + '/' + QByteArray::number(total_) + ' ' +
                     label_.toLocal8Bit();
    std::fputs(bar.constData(), stderr);
    std::fflush(stderr);
    shown_ = true;
}
