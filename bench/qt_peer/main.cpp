// SPDX-License-Identifier: GPL-3.0-or-later
// bench-qt-peer: what a Qt developer would write instead of our window, as a peer for
// bench-poll: Qt SerialBus's QModbusRtuSerialClient polls the holding registers on a timer and
// writes each value into one of 24 QLineEdits of a real window (offscreen). It reports each
// poll on stdout for bench-poll to read:
//   poll <request-to-display ms> <1 when every value was right, else 0> <main thread CPU ms so far>
//   skipped                      (a tick that found the last request still unanswered)
//   done <peak RSS KiB>

#include "figures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QSerialPort>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

using bench::Clock;

int main(int argc, char* argv[]) {
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that line.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A QModbusRtuSerialClient poller with 24 boxes."));
    parser.addHelpOption();
    const QCommandLineOption device("device", "Serial device.", "path");
    const QCommandLineOption baud("baud", "Line speed.", "n", "19200");
    const QCommandLineOption registers("registers", "Registers per poll, 1 to 24.", "n", "24");
    const QCommandLineOption interval("interval", "Poll interval in ms.", "ms", "100");
    const QCommandLineOption polls("polls", "Polls to run.", "n", "100");
    parser.addOptions({device, baud, registers, interval, polls});
    parser.process(app);
    // Out-of-range or non-numeric values are pulled into 1..24. For example, --registers 30 reads
    // 24 registers, and "x" parses as 0 and becomes 1.
    const int registerCount = std::clamp(parser.value(registers).toInt(), 1, 24);
    const int pollCount = std::max(1, parser.value(polls).toInt());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt Modbus poller"));
    auto* grid = new QGridLayout(&window);
    std::array<QLineEdit*, 24> boxes{};
    for (int i = 0; i < 24; ++i) {
        boxes[std::size_t(i)] = new QLineEdit(QStringLiteral("0"), &window);
        // Row i % 12 and column i / 12 lay the boxes out in two columns of twelve. For example,
        // box 13 lands in row 1, column 1.
        grid->addWidget(boxes[std::size_t(i)], i % 12, i / 12);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "bench-qt-peer: the window was never exposed\n");
        return 1;
    }

    QModbusRtuSerialClient client;
    client.setConnectionParameter(QModbusDevice::SerialPortNameParameter, parser.value(device));
    client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, parser.value(baud).toInt());
    client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    // One try per poll, as our window and mbpoll do; a late reply is a lost poll.
    client.setNumberOfRetries(0);
    // The timeout is three poll intervals, but never under 200 ms. An interval of 100 gives 300
    // ms, and an interval of 50 gives 200 ms.
    client.setTimeout(std::max(200, parser.value(interval).toInt() * 3));
    if (!client.connectDevice()) {
        std::fprintf(stderr, "bench-qt-peer: cannot open %s: %s\n", qPrintable(parser.value(device)),
                     qPrintable(client.errorString()));
        return 1;
    }

    // sent counts the ticks used up and finished counts the polls reported. pending holds while a
    // request is outstanding, which keeps at most one request in flight.
    int sent = 0;
    int finished = 0;
    bool pending = false;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(parser.value(interval).toInt());
    // Runs after each poll's outcome is printed. On the pollCount-th outcome it stops the ticks,
    // prints the done line and ends app.exec.
    const auto finishOne = [&] {
        if (++finished >= pollCount) {
            ticks.stop();
            std::printf("done %ld\n", bench::peakRssKb());
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    };
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] {
        // Once every poll has been sent, later ticks only wait for the last reply to finish.
        if (sent >= pollCount)
            return;
        // A tick that finds a reply still outstanding is counted and reported as a poll of its
        // own. That way skipped, failed and answered polls together reach pollCount.
        if (pending) {
            ++sent;
            std::printf("skipped\n");
            std::fflush(stdout);
            return finishOne();
        }
        ++sent;
        const Clock::time_point started = Clock::now();
        QModbusReply* reply = client.sendReadRequest(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, quint16(registerCount)), 1);
        // No reply object means nothing was sent. The line reports "-" for the time and 0 for
        // correctness.
        if (!reply) {
            std::printf("poll - 0 %.3f\n", bench::threadCpuMs());
            std::fflush(stdout);
            return finishOne();
        }
        pending = true;
        // reply and started are captured by value because each tick has its own. Everything else
        // is captured by reference to locals of main, which live until app.exec returns.
        const auto done = [&, reply, started] {
            pending = false;
            bool right = reply->error() == QModbusDevice::NoError;
            const QModbusDataUnit unit = reply->result();
            // The loop stops at the first wrong value, so later boxes keep their old text.
            // Register i should hold (21 + i) * 100 hundredths, so register 0 reads 2100 and shows
            // 21.00. The qint16 cast makes words above 32767 negative.
            for (qsizetype i = 0; right && i < qsizetype(unit.valueCount()) && i < 24; ++i) {
                const auto value = qint16(unit.value(i));
                boxes[std::size_t(i)]->setText(QString::number(value / 100.0, 'f', 2));
                right = value == (21 + i) * 100;
            }
            // A reply with fewer or more values than requested counts as wrong even when every
            // value matched.
            right = right && unit.valueCount() == uint(registerCount);
            std::printf("poll %.3f %d %.3f\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                        right ? 1 : 0, bench::threadCpuMs());
            std::fflush(stdout);
            // deleteLater is used because the reply may still be inside its finished signal.
            reply->deleteLater();
            finishOne();
        };
        // A reply already finished when returned is handled at once. Otherwise done runs when its
        // finished signal arrives.
        if (reply->isFinished())
            done();
        else
            QObject::connect(reply, &QModbusReply::finished, &app, done);
    });
    ticks.start();
    return app.exec();
}
