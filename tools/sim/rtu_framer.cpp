#include "rtu_framer.h"

#include "protocol/codec/crc16.h"

namespace {

enum class Scan { NeedMore, Frame, Garbage };

Scan scan(QByteArrayView bytes, int* length) {
    *length = requestLength(bytes);
    if (*length == 0 || bytes.size() < *length)
        return Scan::NeedMore;
    const quint16 crc = crc16Modbus(bytes.first(*length - 2));
    const bool good =
        quint8(bytes[*length - 2]) == crcLowByte(crc) && quint8(bytes[*length - 1]) == crcHighByte(crc);
    return good ? Scan::Frame : Scan::Garbage;
}

} // namespace

int requestLength(QByteArrayView head) {
    if (head.size() < 2)
        return 0;
    if (quint8(head[1]) == 0x22) {
        if (head.size() < 3)
            return 0;
        return quint8(head[2]) == 0x0C ? 14 : 8;
    }
    // 03, 04, 06, 23, 25 and any unknown function: address, function, four bytes, CRC.
    return 8;
}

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

QByteArray RtuFramer::discardPartial() {
    QByteArray rest;
    rest.swap(buffer_);
    return rest;
}
