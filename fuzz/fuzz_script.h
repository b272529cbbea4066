// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

// A fuzzer's input read as a script of steps; past its end every read gives 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    quint8 byte() { return at_ < size_ ? data_[at_++] : 0; }
    // High byte first, read in that order (not left to the compiler's order of evaluation).
    quint16 word() {
        const quint8 high = byte();
        return quint16(high << 8 | byte());
    }
    QByteArray bytes(int count) {
        QByteArray out;
        while (count-- > 0 && !done())
            out.append(char(byte()));
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
