// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/send_sequence.h"

#include "exchange/exchange_tap.h"
#include "exchange/request_frames.h"
#include "form/form.h"
#include "link/serial_link.h"

#include <QLineEdit>
#include <QScopedValueRollback>

SendSequence::SendSequence(Form& form, SerialLink& link) : form_(form), link_(link) {}

void SendSequence::discardInput() {
    // The rollback keeps discarding_ true through the tap's signal and the clearing of the link,
    // then restores the earlier value, so a nested call does not end an outer discard early.
    const QScopedValueRollback discarding(discarding_, true);
    // The last chance for a watcher to see a reply the window did not take.
    if (tap_)
        emit tap_->inputDiscarding();
    link_.setInBufferCount(0);
    link_.setRThreshold(0);
}

void SendSequence::resetLink() {
    const QScopedValueRollback discarding(discarding_, true);
    if (tap_)
        emit tap_->inputDiscarding();
    // Unlike discardInput, the whole serial control is reset rather than only the input count.
    resetSerialControl(link_);
    link_.setRThreshold(0);
}

void SendSequence::tellNotSent() {
    if (tap_)
        emit tap_->requestNotSent();
}

void SendSequence::send(const RequestFrame& frame, Picture picture) {
    const bool pending = picture == Picture::Pending;
    if (pending)
        form_.bringToFront(form_.ImgYellow);
    // Input is discarded, the threshold armed, CmdMode set and the echo shown before the port is
    // checked, so all of them change even when nothing can be written.
    discardInput();
    link_.setRThreshold(frame.threshold);
    cmdMode_ = frame.cmdMode;
    form_.txtCommand->setText(frame.echo);
    if (!link_.portOpen()) {
        if (!pending)
            form_.bringToFront(form_.imgNotConnected);
        return tellNotSent();
    }
    if (!pending)
        form_.bringToFront(form_.imgConnected);
    // requestWritten is emitted only when output reports success.
    if (link_.output(frame.bytes) && tap_)
        emit tap_->requestWritten(frame);
}
