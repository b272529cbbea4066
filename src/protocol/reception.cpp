#include "protocol/reception.h"

#include "app/form.h"
#include "link/serial_link.h"
#include "protocol/codec/hex_text.h"
#include "protocol/codec/numbers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <exception>
#include <limits>

void countEvent(Form& form) {
    FormState& state = form.state;
    // Saturates instead of overflowing after two thousand million events.
    if (state.EventCount < std::numeric_limits<qint32>::max())
        ++state.EventCount;
    form.lblErrCounter->setText(shortestDecimalText(qint64(state.EventCount)));
}

Reception::Reception(Form& form, SerialLink& link) : form_(form), link_(link) {
    connection_ = QObject::connect(&link_, &SerialLink::onComm, &form_, [this] { onComm(); });
}

Reception::~Reception() {
    QObject::disconnect(connection_);
}

void Reception::setHandler(qint16 cmdMode, ReplyHandler handler) {
    handlers_[cmdMode] = std::move(handler);
}

void Reception::onComm() {
    FormState& state = form_.state;
    countEvent(form_);
    if (link_.commEvent() != SerialLink::kEventReceive)
        return;

    const QByteArray reply = link_.input();
    if (reply.isEmpty())
        return;
    link_.setInBufferCount(0);
    form_.txtState->setPlainText(replyHexText(reply));
    dispatch(state.CmdMode, reply);
    form_.bringToFront(form_.imgConnected);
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
