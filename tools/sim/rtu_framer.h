// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Cuts the received byte stream into request frames. Requests carry no length byte, so the
// function code (and for 22 the sub-code) gives the length (requestFrameLength); the CRC confirms the cut.
class RtuFramer {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }

    // The next whole frame with a good CRC, or an empty array when none is complete yet.
    // Bytes that cannot start a good frame are moved to `dropped`.
    QByteArray takeFrame(QByteArray* dropped);

    // A silence on the line ends any frame: what is left can never complete.
    QByteArray discardPartial();

    bool hasPartial() const { return !buffer_.isEmpty(); }

private:
    QByteArray buffer_;
};
