// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrumented_link.h"

// The base gets no parent, and inner is held by reference, so it must outlive this object. The
// inner link's events reach the window only through relayEvent.
InstrumentedLink::InstrumentedLink(SerialLink& inner) : SerialLink(nullptr), inner_(inner) {
    setObjectName(inner.objectName());
    connect(&inner_, &SerialLink::onComm, this, &InstrumentedLink::relayEvent);
}

// The time is taken before the inner write, so it includes the write itself, and it is reported
// only when the write succeeded.
bool InstrumentedLink::output(const QByteArray& bytes) {
    const bench::Clock::time_point now = bench::Clock::now();
    const bool written = inner_.output(bytes);
    if (written && requestWritten)
        requestWritten(now);
    return written;
}

// Remembers how many bytes the window took, so relayEvent can report it for the current event.
QByteArray InstrumentedLink::input() {
    QByteArray bytes = inner_.input();
    bytesRead_ = int(bytes.size());
    return bytes;
}

// Resetting to -1 before the emit leaves -1 when no handler called input during this event.
void InstrumentedLink::relayEvent() {
    const bench::Clock::time_point raised = bench::Clock::now();
    bytesRead_ = -1;
    // Direct connections: the window's reception has run completely when emit returns.
    emit onComm();
    const bench::Clock::time_point handled = bench::Clock::now();
    if (eventHandled)
        eventHandled(raised, handled, inner_.commEvent(), bytesRead_);
}
