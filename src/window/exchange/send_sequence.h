// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class ExchangeTap;
class Form;
class SerialLink;
struct RequestFrame;

// The one way a request of the window goes out, and the owner of CmdMode, the kind of reply the
// window expects. Whatever waits unread is discarded and the receive event armed at the frame's
// threshold before the write, so nothing left over from an earlier exchange is taken for this
// reply; CmdMode is set from the frame, so reception hands the reply to the feature that asked;
// the frame is echoed into txtCommand and written if the port is open. The window checks no
// reply and waits for none: there is no timeout.
class SendSequence {
public:
    // What the status picture says about the request.
    enum class Picture {
        Connection, // imgConnected when written, imgNotConnected when the port is closed
        Pending,    // ImgYellow from before the write until a reply comes
    };

    SendSequence(Form& form, SerialLink& link);

    // Told before input is discarded and of every frame handed to the open port.
    void setTap(ExchangeTap* tap) { tap_ = tap; }

    // Nothing waiting is kept and no receive event is armed.
    void discardInput();
    // The link's serial control as start-up leaves it (resetSerialControl), what waits in either
    // direction gone, and no receive event armed.
    void resetLink();

    void send(const RequestFrame& frame, Picture picture = Picture::Connection);
    // A feature that finds the port closed itself and sends nothing tells the watchers so.
    void tellNotSent();

    // A feature that checks its boxes after saying what it asks for: a late reply then goes to
    // that feature even when the checks refuse and nothing is sent.
    void expectReply(qint16 cmdMode) { cmdMode_ = cmdMode; }
    // The kind of reply expected, which selects its handler; 0 before the first request.
    qint16 cmdMode() const { return cmdMode_; }

    // While what waits is being discarded: a receive event raised meanwhile (by whoever watches
    // the discard) is for bytes that go with it.
    bool discarding() const { return discarding_; }

private:
    Form& form_;
    SerialLink& link_;
    ExchangeTap* tap_ = nullptr;
    qint16 cmdMode_ = 0;
    bool discarding_ = false;
};
