// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/reception.h"

#include "exchange/exchange_tap.h"
#include "exchange/send_sequence.h"
#include "form/form.h"
#include "link/serial_link.h"
#include "module/hex_text.h"
#include "module/numbers.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <exception>
#include <limits>

void countEvent(Form& form) {
    FormState& state = form.state;
    // Saturates instead of overflowing after two thousand million events.
    if (state.EventCount < std::numeric_limits<qint32>::max())
        ++state.EventCount;
    form.lblErrCounter->setText(shortestDecimalText(qint64(state.EventCount)));
}

// Replaces txtState's text as QPlainTextEdit::setPlainText does, at half its cost. setPlainText
// lays the text out, then shapes it a second time only to show its cursor, put back at the
// start. Through the document the layout is done once; the view goes back to the first line
// here, and the cursor, which an engineer only meets in a focused box, goes to the start when
// the box gets the focus. A focused box takes the plain way.
class ReplyTextBox : public QObject {
public:
    explicit ReplyTextBox(QPlainTextEdit& box) : box_(&box) { box_->installEventFilter(this); }
    ~ReplyTextBox() override {
        if (box_)
            box_->removeEventFilter(this);
    }

    void show(const QString& text) {
        if (!box_)
            return;
        if (box_->hasFocus()) {
            cursorToStart_ = false;
            box_->setPlainText(text);
            return;
        }
        box_->document()->setPlainText(text);
        cursorToStart_ = true;
        if (QScrollBar* bar = box_->verticalScrollBar(); bar->value() != 0)
            bar->setValue(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && cursorToStart_) {
            cursorToStart_ = false;
            // Where the cursor would have been, without scrolling to it: the view stays as the
            // engineer left it.
            QScrollBar* bar = box_->verticalScrollBar();
            const int top = bar->value();
            box_->moveCursor(QTextCursor::Start);
            bar->setValue(top);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QPlainTextEdit> box_;
    bool cursorToStart_ = false;
};

Reception::Reception(Form& form, SerialLink& link, const SendSequence& send)
    : form_(form), link_(link), send_(send), replyText_(std::make_unique<ReplyTextBox>(*form.txtState)) {
    connection_ = QObject::connect(&link_, &SerialLink::onComm, &form_, [this] { onComm(); });
}

Reception::~Reception() {
    QObject::disconnect(connection_);
}

void Reception::setHandler(qint16 cmdMode, ReplyHandler handler) {
    handlers_[cmdMode] = std::move(handler);
}

void Reception::onComm() {
    if (link_.commEvent() == SerialLink::kEventReceive && send_.discarding())
        return;
    countEvent(form_);
    if (link_.commEvent() != SerialLink::kEventReceive)
        return;

    const QByteArray reply = link_.input();
    if (reply.isEmpty())
        return;
    link_.setInBufferCount(0);
    replyText_->show(replyHexText(reply));
    dispatch(send_.cmdMode(), reply);
    form_.bringToFront(form_.imgConnected);
    if (tap_)
        emit tap_->replyRead(reply);
}

void Reception::dispatch(qint16 cmdMode, const QByteArray& reply) {
    const auto found = handlers_.find(cmdMode);
    if (found == handlers_.end() || !found->second)
        return;
    // A copy: the handler may register another one for its mode while it runs.
    const ReplyHandler handler = found->second;
    // A failing handler is skipped like any failing step, and nothing may escape into the event
    // loop that raised OnComm.
    try {
        handler(reply);
    } catch (const std::exception& error) {
        qWarning("reply handler for mode %d failed: %s", int(cmdMode), error.what());
    } catch (...) {
        qWarning("reply handler for mode %d failed", int(cmdMode));
    }
}
