// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// Modbus TCP's framing: a 7-byte header (transaction id, protocol id 0, the length of what
// follows, unit id) and the PDU, no CRC. The unit id carries the module's address, so an RTU
// frame and an MBAP frame say the same: one is turned into the other, both ways.
inline constexpr int kMbapHeaderLength = 7;
// The length field counts the unit id and the PDU: at least a function byte, at most Modbus's
// 253-byte PDU.
inline constexpr int kMbapShortestLength = 2;
inline constexpr int kMbapLongestLength = 254;

struct MbapFrame {
    quint16 transaction = 0;
    QByteArray rtu; // unit id, PDU and a CRC of them: what the module would have sent on a line
};

// The MBAP frame for an RTU request: its CRC dropped, and a 00 after the CRC (a pause byte some
// requests end with on a line). nullopt for a frame whose CRC does not fit, or too long.
std::optional<QByteArray> mbapFromRtu(quint16 transaction, QByteArrayView rtu);

// The RTU frame the module put on its line, from a gateway's reply (as MbapReader gives it) to
// `request` (the RTU frame sent). Most gateways echo the request's unit id rather than pass the
// line's address byte on, which hides the address where the module answers from another one
// than asked: the broadcast address read (its data byte is the address) and an address change
// (confirmed from the new address its PDU names). There the address byte is put back, its CRC
// computed anew. Every other reply, and any from a gateway that passes the address on, is left
// as it came.
QByteArray rtuFromGatewayReply(QByteArrayView request, QByteArray reply);

// Takes a TCP stream's bytes as they come and gives whole frames. A header that cannot be one
// (protocol id not 0, a length out of range) means the stream is out of step: everything held is
// dropped, counted, and reading starts afresh with the next bytes. Holds at most one frame.
class MbapReader {
public:
    void append(QByteArrayView bytes);
    // The next whole frame, if one is there.
    std::optional<MbapFrame> next();
    // Bytes held toward a frame not yet whole.
    qsizetype held() const { return held_.size(); }
    // How often the stream was out of step.
    int brokenHeaders() const { return brokenHeaders_; }
    void clear() { held_.clear(); }

private:
    QByteArray held_;
    QByteArray pending_; // arrived and not yet looked at
    int brokenHeaders_ = 0;
};
