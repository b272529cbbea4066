// SPDX-License-Identifier: GPL-3.0-or-later
// bench-txtsn-noise: the cost of noise after one "读单个". The read's receive threshold stays
// armed after the reply, so every burst of noise lists one more line in TXTSN and in its copy
// in the sensor operations window. Real window on the offscreen platform, the link's test double
// delivering 11-byte bursts. Prints the time a burst takes early and late in the run, the CPU
// time and the memory: flat figures mean the cost does not grow with the bursts already seen.

#include "fake_serial_link.h"
#include "figures.h"
#include "form/form.h"
#include "main_window.h"
#include "sensors/sensor_operations_window.h"
#include "silent_dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Noise after one serial-number read, timed."));
    parser.addHelpOption();
    const QCommandLineOption bursts(
        "bursts", "Bursts of noise (default 6000, 2 minutes of the measured line).", "n", "6000");
    parser.addOption(bursts);
    parser.process(app);
    const int burstCount = std::max(200, parser.value(bursts).toInt());

    QTemporaryDir directory;
    if (!bench::writeCom4Settings(directory.path())) {
        std::fprintf(stderr, "bench-txtsn-noise: cannot write comm.set\n");
        return 1;
    }
    FakeSerialLink link;
    SilentDialogs dialogs;
    MainWindow window(directory.path(), link, dialogs);
    Form& form = window.form();
    form.show();
    SensorOperationsWindow& operations = window.openSensorOperations();
    if (!QTest::qWaitForWindowExposed(&operations)) {
        std::fprintf(stderr, "bench-txtsn-noise: the sensor window was never exposed\n");
        return 1;
    }
    form.cmdReadSensorID->click();
    link.deliver(QByteArray::fromHex("01230828FF4C1A0316049E1234"));

    const long rssBefore = bench::currentRssKbSelf();
    const double cpuBefore = bench::cpuSecondsSelf();
    std::vector<double> burstMs;
    burstMs.reserve(std::size_t(burstCount));
    for (int burst = 0; burst < burstCount; ++burst) {
        QByteArray noise(11, char(burst));
        noise[4] = char(burst >> 8);
        const bench::Clock::time_point start = bench::Clock::now();
        link.deliver(noise);
        QCoreApplication::processEvents(); // the repaint of both texts
        burstMs.push_back(bench::milliseconds(bench::Clock::now() - start));
    }
    const double cpu = bench::cpuSecondsSelf() - cpuBefore;
    const long rssAfter = bench::currentRssKbSelf();

    const std::size_t tenth = burstMs.size() / 10;
    const std::vector<double> first(burstMs.begin(), burstMs.begin() + std::ptrdiff_t(tenth));
    const std::vector<double> last(burstMs.end() - std::ptrdiff_t(tenth), burstMs.end());
    const int lines = form.TXTSN->document()->blockCount() - 1;
    const bool mirrored = operations.observationView()->toPlainText() == form.TXTSN->toPlainText();
    std::printf("bench-txtsn-noise: %d bursts; a burst median %.3f ms in the first tenth, %.3f ms in the "
                "last; CPU %.2f s; resident memory %ld KiB before, %ld KiB after; TXTSN %d lines%s\n",
                burstCount, bench::percentile(first, 0.5), bench::percentile(last, 0.5), cpu, rssBefore,
                rssAfter, lines, mirrored ? "" : "; COPY DIFFERS");
    return mirrored ? 0 : 1;
}
