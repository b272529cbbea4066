// SPDX-License-Identifier: GPL-3.0-or-later
// Modbus TCP framing, a reader of what a gateway or anything behind the address sends: any
// stream, cut into reads anywhere, gives the same whole frames as in one read, each a unit id
// and a PDU of a length the header allows with its CRC; nothing held grows past one frame. A
// request framed and read back is the request. A gateway's reply made the module's line frame
// changes at most the address byte, keeps its length, and its CRC still fits.

#include "module/mbap_framing.h"
#include "module/crc16.h"
#include "module/requests.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

QList<MbapFrame> framesOf(QByteArrayView stream, qsizetype piece, int* broken) {
    MbapReader reader;
    QList<MbapFrame> frames;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.sliced(at, std::min(piece, stream.size() - at)));
        while (const auto frame = reader.next()) {
            require(frame->rtu.size() >= kMbapShortestLength + 2 &&
                    frame->rtu.size() <= kMbapLongestLength + 2);
            require(modbusCrcFits(frame->rtu));
            frames << *frame;
        }
        require(reader.held() < kMbapHeaderLength + kMbapLongestLength);
    }
    *broken = reader.brokenHeaders();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte: how the rest is cut into reads.
    const qsizetype piece = 1 + data[0] % 16;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    int brokenWhole = 0;
    int brokenCut = 0;
    const QList<MbapFrame> whole = framesOf(stream, std::max<qsizetype>(stream.size(), 1), &brokenWhole);
    const QList<MbapFrame> cut = framesOf(stream, piece, &brokenCut);
    // A header out of step drops what came with it in its read: the cut may keep more frames
    // after one, never others.
    if (brokenWhole == 0 && brokenCut == 0) {
        require(whole.size() == cut.size());
        for (qsizetype i = 0; i < whole.size(); ++i)
            require(whole.at(i).transaction == cut.at(i).transaction && whole.at(i).rtu == cut.at(i).rtu);
    }
    // The input as a request: framed, it reads back as itself.
    if (const auto framed = mbapFromRtu(0x1234, stream)) {
        MbapReader reader;
        reader.append(*framed);
        const auto frame = reader.next();
        require(frame && frame->transaction == 0x1234);
        require(stream.startsWith(frame->rtu));
    }
    // The input as a reply to each request whose reply may have its address put back.
    for (const ModuleRequest& request :
         {ModuleRequest(AddressReadRequest{}), ModuleRequest(AddressChangeRequest{5, 9}),
          ModuleRequest(SensorSearchRequest{})}) {
        const QByteArray reply = stream.toByteArray();
        const QByteArray line = rtuFromGatewayReply(buildRequest(request), reply);
        require(line.size() == reply.size());
        if (line != reply) {
            require(modbusCrcFits(reply) && modbusCrcFits(line));
            require(line.sliced(1, line.size() - 3) == reply.sliced(1, reply.size() - 3));
        }
    }
    return 0;
}
