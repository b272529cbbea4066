// SPDX-License-Identifier: GPL-3.0-or-later
// bench-reply: the window's own cost of one register reply, without a port or a simulator: a
// link that hands over prepared bytes, the real window on the offscreen platform. It times the
// receive event's handling (the "handling" column of bench-poll) and the repaint after it, and
// is the harness to profile that path under callgrind:
//   valgrind --tool=callgrind --toggle-collect='Reception::onComm()' build/bench/bench-reply --polls 50

#include "figures.h"
#include "form/form.h"
#include "heap_settings.h"
#include "link/serial_link.h"
#include "main_window.h"
#include "module/crc16.h"
#include "silent_dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using bench::Clock;

// Open at once, accepts every frame, and reads back whatever the benchmark put in waiting.
class ReplayLink : public SerialLink {
public:
    QByteArray waiting;
    int event = kEventReceive;

    bool setCommPort(qint16 port) override {
        port_ = port;
        return true;
    }
    qint16 commPort() const override { return port_; }
    bool setSettings(const QString&) override { return true; }
    qint32 baudRate() const override { return 19200; }
    bool setPortOpen(bool open) override {
        open_ = open;
        return true;
    }
    bool portOpen() const override { return open_; }
    void setInBufferCount(int) override { waiting.clear(); }
    void setOutBufferCount(int) override {}
    void setRThreshold(int threshold) override { threshold_ = threshold; }
    int rThreshold() const override { return threshold_; }
    bool output(const QByteArray&) override { return open_; }
    QByteArray input() override { return std::exchange(waiting, {}); }
    QByteArray waitingInput() override { return waiting; }
    int commEvent() const override { return event; }
    QString errorText() const override { return {}; }

private:
    qint16 port_ = 1;
    bool open_ = false;
    int threshold_ = 0;
};

// The simulator's reply: sensor n reads 20 + n degrees, or a drifting value when `drift`.
QByteArray registerReply(int registers, int poll, bool drift) {
    QByteArray reply;
    reply.append(char(1)).append(char(3)).append(char(2 * registers));
    for (int r = 0; r < registers; ++r) {
        const int hundredths = (21 + r) * 100 + (drift ? poll % 7 : 0);
        reply.append(char(hundredths >> 8)).append(char(hundredths & 0xFF));
    }
    const quint16 crc = crc16Modbus(reply);
    reply.append(char(crc & 0xFF)).append(char(crc >> 8));
    return reply;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tuneHeapForPolling(); // as main.cpp
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The window's handling of register replies, timed."));
    parser.addHelpOption();
    const QCommandLineOption polls("polls", "Replies to time (default 2000).", "n", "2000");
    const QCommandLineOption registers("registers", "Registers per reply, 1 to 24 (default 24).", "n", "24");
    const QCommandLineOption drift("drift", "Let every value change from reply to reply.");
    const QCommandLineOption grab("grab", "Save the window as it looks after the last reply.", "png");
    parser.addOptions({polls, registers, drift, grab});
    parser.process(app);
    const int pollCount = std::max(1, parser.value(polls).toInt());
    const int registerCount = std::clamp(parser.value(registers).toInt(), 1, 24);

    // Start-up opens the port named in comm.set; without one, every query finds the port closed.
    QTemporaryDir directory;
    if (!bench::writeCom4Settings(directory.path())) {
        std::fprintf(stderr, "bench-reply: cannot write comm.set\n");
        return 1;
    }
    ReplayLink link;
    SilentDialogs dialogs;
    MainWindow window(directory.path(), link, dialogs);
    Form& form = window.form();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench-reply: the window was never exposed\n");
        return 1;
    }
    form.txtDataLength->setText(QString::number(registerCount));

    std::vector<double> handling;
    std::vector<double> painting;
    handling.reserve(std::size_t(pollCount));
    painting.reserve(std::size_t(pollCount));
    // One poll first: it pays for glyph caches and other lazy set-up.
    for (int poll = -1; poll < pollCount; ++poll) {
        QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
        QCoreApplication::processEvents();
        link.waiting = registerReply(registerCount, poll, parser.isSet(drift));
        const Clock::time_point raised = Clock::now();
        emit link.onComm();
        const Clock::time_point handled = Clock::now();
        QCoreApplication::processEvents();
        const Clock::time_point painted = Clock::now();
        if (poll < 0)
            continue;
        handling.push_back(bench::milliseconds(handled - raised));
        painting.push_back(bench::milliseconds(painted - handled));
    }
    if (parser.isSet(grab) && !form.grab().save(parser.value(grab)))
        std::fprintf(stderr, "bench-reply: cannot save %s\n", qPrintable(parser.value(grab)));
    // Without drift the last box must read its sensor's value, in black.
    QLineEdit* last = form.txtValue[std::size_t(registerCount - 1)];
    const bool shown =
        parser.isSet(drift) ||
        (last->text() == QStringLiteral("%1.00").arg(20 + registerCount) && Form::foreColor(last) == kBlack);
    std::printf("bench-reply: %d replies of %d registers%s; handling median %.3f ms, p90 %.3f ms; "
                "repaint after it median %.3f ms%s\n",
                pollCount, registerCount, parser.isSet(drift) ? ", values drifting" : "",
                bench::percentile(handling, 0.5), bench::percentile(handling, 0.9),
                bench::percentile(painting, 0.5), shown ? "" : "; WRONG VALUES SHOWN");
    return shown && dialogs.texts.isEmpty() ? 0 : 1;
}
