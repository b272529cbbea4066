// SPDX-License-Identifier: GPL-3.0-or-later
// Records polls of 24 registers into the file named on the command line, as fast as it can,
// until it is killed: the other half of tst_recording_killed.

#include "exchange/exchange_tap.h"
#include "exchange/exchange_tracker.h"
#include "exchange/request_frames.h"
#include "fake_serial_link.h"
#include "record/csv_recorder.h"
#include "record/poll_watcher.h"
#include "record_rig.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ExchangeTap tap;
    FakeSerialLink link;
    link.setPortOpen(true);
    ExchangeTracker exchange(tap, link);
    PollWatcher watcher(exchange);
    CsvRecorder recorder;
    QObject::connect(&watcher, &PollWatcher::polled, &recorder, &CsvRecorder::record);
    recorder.start(QString::fromLocal8Bit(argv[1]));
    const RequestFrame request = registerReadFrame(1, 3, 0, 24);
    std::puts("recording");
    std::fflush(stdout);
    for (quint16 poll = 0;; ++poll) {
        emit tap.requestWritten(request);
        if (poll % 7 != 0)
            emit tap.replyRead(
                registerReply(1, 3, {poll, 2500, 0xFFFF, 65336, 1,  2,  3,  4,  5,  6,  7,  8,
                                     9,    10,   11,     12,    13, 14, 15, 16, 17, 18, 19, 20}));
    }
}
