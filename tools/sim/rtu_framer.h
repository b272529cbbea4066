#pragma once

#include <QByteArray>

// Cuts the received byte stream into request frames. Requests carry no length byte, so the
// function code (and for 22 the sub-code) gives the length; the CRC confirms the cut.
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

// Bytes on the wire of a request starting with this header; 0 when the header is too short to tell.
int requestLength(QByteArrayView head);
