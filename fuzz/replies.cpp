// SPDX-License-Identifier: GPL-3.0-or-later
// Reply reception and dispatch through the real window: the input is a script of steps that
// put the form into some state (box texts, CmdMode, a register read's length, the port open or closed, a
// button clicked, a timer tick) and deliver bytes, under every CmdMode. Nothing may crash and
// no sanitizer may report; dialogs are recorded, never shown.

#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "main_window.h"
#include "recording_dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

// Reads the script; past its end every read gives 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    quint8 byte() { return at_ < size_ ? data_[at_++] : 0; }
    qint16 word() { return qint16(quint16(byte()) << 8 | byte()); }
    QByteArray bytes(int count) {
        QByteArray out;
        while (count-- > 0 && !done())
            out.append(char(byte()));
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Texts an engineer may type, and a few that no one should.
const QString kTexts[] = {"0",    "1",    "3",     "13",     "24",  "25",  "255",   "256",  "-1",
                          "-0.5", "2.5",  "1e308", "-1e308", "NaN", "inf", "",      " ",    "x",
                          "&H10", "１２", "28",    "FF",     "1FF", "-",   "65535", "1,000"};

// The window is built once (building it per input would cost most of the run); each input
// starts from the texts and the state that start-up left.
struct Rig {
    QTemporaryDir directory;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    MainWindow window{directory.path(), link, dialogs};
    Form& form = window.form();
    QList<QLineEdit*> boxes = form.findChildren<QLineEdit*>();
    QList<QPushButton*> buttons = form.findChildren<QPushButton*>();
    QList<IntervalTimer*> timers = form.findChildren<IntervalTimer*>();
    QStringList startTexts;
    FormState startState = form.state;
    qint16 startCmdMode = window.sendSequence().cmdMode();

    Rig() {
        for (QLineEdit* box : boxes)
            startTexts << box->text();
    }

    void reset() {
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setText(startTexts[i]);
        form.state = startState;
        window.sendSequence().expectReply(startCmdMode);
        for (IntervalTimer* timer : timers)
            timer->setEnabled(false);
        link.setPortOpen(true);
        link.setInBufferCount(0);
        link.setRThreshold(0);
        link.clearRecord();
        dialogs.messages.clear();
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
    rig->reset();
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
    return 0;
}
