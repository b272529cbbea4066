// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtu_framer.h"

#include "module/crc16.h"
#include "module/requests.h"

namespace {

enum class Scan { NeedMore, Frame, Garbage };

// A length of 0, or fewer bytes than the length, means NeedMore; otherwise the CRC over exactly
// that many bytes decides Frame or Garbage.
Scan scan(QByteArrayView bytes, int* length) {
    *length = requestFrameLength(bytes);
    if (*length == 0 || bytes.size() < *length)
        return Scan::NeedMore;
    return modbusCrcFits(bytes.first(*length)) ? Scan::Frame : Scan::Garbage;
}

} // namespace

// On Garbage only the first byte is dropped and the scan starts again, so a good frame starting
// one byte later is still found.
QByteArray RtuFramer::takeFrame(QByteArray* dropped) {
    while (!buffer_.isEmpty()) {
        int length = 0;
        switch (scan(buffer_, &length)) {
        case Scan::Frame: {
            const QByteArray frame = buffer_.first(length);
            buffer_.remove(0, length);
            return frame;
        }
        case Scan::Garbage:
            dropped->append(buffer_[0]);
            buffer_.remove(0, 1);
            break;
        case Scan::NeedMore: {
            // A garbage head can claim more bytes than follow; a good frame behind it must not wait.
            int skip = 0;
            // A later offset is tried only while at least 8 bytes remain from it, the length of
            // the shortest request; the first offset that yields a good frame decides how many
            // bytes to drop.
            for (int i = 1; i + 8 <= buffer_.size() && skip == 0; ++i) {
                int later = 0;
                if (scan(QByteArrayView(buffer_).sliced(i), &later) == Scan::Frame)
                    skip = i;
            }
            if (skip == 0)
                return {};
            dropped->append(buffer_.first(skip));
            buffer_.remove(0, skip);
            break;
        }
        }
    }
    return {};
}

// Swapping leaves the buffer empty and hands its bytes back so the caller can report them.
QByteArray RtuFramer::discardPartial() {
    QByteArray rest;
    rest.swap(buffer_);
    return rest;
}
