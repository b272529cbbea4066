// SPDX-License-Identifier: GPL-3.0-or-later
// bench-window-start: one start-up of our window, as main.cpp builds it, or of a bare Qt Widgets
// window with the same fonts and platform (--bare), for bench-poll to time and to take the
// memory floor from. Prints "shown" once the window has been painted for the first time, then,
// for our window with --polls, answers that many single queries of 24 registers, and last
// "rss <peak KiB>".

#include "figures.h"
#include "form/form.h"
#include "form/layout_table.h"
#include "heap_settings.h"
#include "link/qserial_port_link.h"
#include "main_window.h"
#include "silent_dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

namespace {

// Tells when a window has been painted.
class PaintSeen : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

bool showAndWaitForPaint(QWidget& window) {
    PaintSeen seen;
    window.installEventFilter(&seen);
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (!seen.painted && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.removeEventFilter(&seen);
    return seen.painted;
}

// The floor: the same caption, Chinese text in the default face (its glyphs come from the same
// fallback font as our captions') and in the serif face of our value display, so that the same
// font files are loaded; nothing else.
std::unique_ptr<QWidget> bareWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QString::fromUtf8(kWindowCaption));
    window->resize(640, 430);
    auto* layout = new QVBoxLayout(window.get());
    auto* label = new QLabel(QStringLiteral("温度值 21.00 ℃"), window.get());
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSizeF(21.75);
    label->setFont(font);
    layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("串口设置 波特率 保存设置 运行状态指示"), window.get()));
    return window;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bare("bare", "A bare Qt Widgets window instead of ours.");
    const QCommandLineOption polls("polls", "Single queries of 24 registers after start-up (ours).", "n",
                                   "0");
    parser.addOptions({bare, polls});
    parser.process(app);

    if (parser.isSet(bare)) {
        const std::unique_ptr<QWidget> window = bareWindow();
        if (!showAndWaitForPaint(*window))
            return 1;
        std::printf("shown\nrss %ld\n", bench::peakRssKb());
        return 0;
    }

    // As main.cpp, with the program directory and its comm.set in a temporary directory (COM4,
    // which the caller points at a simulator through KR7300_COM4).
    tuneHeapForPolling();
    QTemporaryDir directory;
    if (!bench::writeCom4Settings(directory.path()))
        return 1;
    SilentDialogs dialogs;
    QSerialPortLink link;
    MainWindow window(directory.path(), link, dialogs);
    Form& form = window.form();
    if (!showAndWaitForPaint(form))
        return 1;
    std::printf("shown\n");
    std::fflush(stdout);

    form.txtDataLength->setText(QStringLiteral("24"));
    for (int poll = 0; poll < parser.value(polls).toInt(); ++poll) {
        const int events = form.state.EventCount;
        QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        while (form.state.EventCount == events && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    // A message (the port could not be opened, say) makes the figures meaningless.
    if (!dialogs.texts.isEmpty()) {
        std::printf("said %s\n", qPrintable(dialogs.texts.join(QStringLiteral(" | "))));
        return 1;
    }
    std::printf("rss %ld\n", bench::peakRssKb());
    return 0;
}
