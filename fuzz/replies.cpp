// SPDX-License-Identifier: GPL-3.0-or-later
// Reply reception and dispatch through the real window: the input is a script of steps that
// put the form into some state (box texts, CmdMode, a register read's length, the port open or closed, a
// button clicked, a timer tick) and deliver bytes, under every CmdMode. Nothing may crash and
// no sanitizer may report; dialogs are recorded, never shown.

#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "fuzz_script.h"
#include "main_window.h"
#include "recording_dialogs.h"
#include "sensors/serial_number_tables.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

// Texts an engineer may type, and a few that no one should.
const QString kTexts[] = {"0",    "1",    "3",     "13",     "24",  "25",  "255",   "256",  "-1",
                          "-0.5", "2.5",  "1e308", "-1e308", "NaN", "inf", "",      " ",    "x",
                          "&H10", "１２", "28",    "FF",     "1FF", "-",   "65535", "1,000"};

// The window is built once (building it per input would cost most of the run); each input
// starts from the texts and the state that start-up left, and leaves them so when it ends: what
// an input allocates is freed before it returns, so libFuzzer's leak check, which runs after any
// input that frees less than it allocates and scans the whole heap, stays rare.
struct Rig {
    QTemporaryDir directory;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    MainWindow window{directory.path(), link, dialogs};
    Form& form = window.form();
    QList<QLineEdit*> boxes = form.findChildren<QLineEdit*>();
    QList<QPlainTextEdit*> textBoxes = form.findChildren<QPlainTextEdit*>();
    QList<QPushButton*> buttons = form.findChildren<QPushButton*>();
    QList<IntervalTimer*> timers = form.findChildren<IntervalTimer*>();
    QStringList startTexts;
    QStringList startPlainTexts;
    FormState startState = form.state;
    SerialNumberTables startTables = window.serialNumbers();
    qint16 startCmdMode = window.sendSequence().cmdMode();

    Rig() {
        for (QLineEdit* box : boxes)
            startTexts << box->text();
        for (QPlainTextEdit* box : textBoxes)
            startPlainTexts << box->toPlainText();
        reset();
    }

    void reset() {
        // An event loop's turn: what the input posted (queued signals, deferred deletes) is
        // delivered, not left to pile up from one input to the next.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < boxes.size(); ++i)
            if (boxes[i]->text() != startTexts[i])
                boxes[i]->setText(startTexts[i]);
        for (int i = 0; i < textBoxes.size(); ++i)
            if (textBoxes[i]->toPlainText() != startPlainTexts[i])
                textBoxes[i]->setPlainText(startPlainTexts[i]);
        form.state = startState;
        window.serialNumbers() = startTables;
        window.sendSequence().expectReply(startCmdMode);
        for (IntervalTimer* timer : timers)
            timer->setEnabled(false);
        link.setPortOpen(true);
        link.setInBufferCount(0);
        link.setRThreshold(0);
        link.clearRecord();
        dialogs.messages.clear();
        dialogs.fileDialogs.clear();
    }
};

Rig* rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    static Rig theRig;
    rig = &theRig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeSerialLink& link = rig->link;
    Form& form = rig->form;
    const QList<QLineEdit*>& boxes = rig->boxes;
    const QList<QPushButton*>& buttons = rig->buttons;
    const QList<IntervalTimer*>& timers = rig->timers;

    Script script(data, size);
    link.setPortOpen(true);
    while (!script.done()) {
        switch (script.byte() % 10) {
        case 0:
            rig->window.sendSequence().expectReply(qint16(script.byte() % 12));
            break;
        case 1:
            rig->window.sendSequence().expectReply(qint16(script.word()));
            break;
        case 2:
            // A register read of some length: what its reply handler then expects.
            form.txtDataLength->setText(QString::number(script.byte() % 30));
            form.comDoOnce->click();
            break;
        case 3: {
            QLineEdit* box = boxes.value(script.byte() % qMax(1, int(boxes.size())));
            if (box)
                box->setText(kTexts[script.byte() % std::size(kTexts)]);
            break;
        }
        case 4: {
            QLineEdit* box = boxes.value(script.byte() % qMax(1, int(boxes.size())));
            const QByteArray raw = script.bytes(script.byte() % 32);
            if (box)
                box->setText(QString::fromUtf8(raw));
            break;
        }
        case 5:
        case 6: {
            // Bytes arrive, in one piece or a few, at whatever threshold is armed (or a new one).
            if (script.byte() & 1)
                link.setRThreshold(script.byte() % 64);
            link.deliver(script.bytes(script.byte() % 128));
            break;
        }
        case 7:
            link.raise(script.byte() % 4 == 0 ? SerialLink::kEventLinkLost : 3);
            break;
        case 8: {
            QPushButton* button = buttons.value(script.byte() % qMax(1, int(buttons.size())));
            if (button)
                button->click();
            break;
        }
        case 9: {
            const quint8 what = script.byte();
            if (what % 3 == 0) {
                link.setPortOpen(!link.portOpen());
            } else if (IntervalTimer* timer = timers.value(what % qMax(1, int(timers.size())))) {
                emit timer->tick();
            }
            break;
        }
        }
    }
    rig->reset();
    return 0;
}
