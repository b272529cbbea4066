// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtual_clock.h"

#include <atomic>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<const VirtualClock*> followed{nullptr};
// Where the followed clock's zero lies on the monotonic clock: any time will do, as only spans
// are measured on it.
constexpr qint64 kZeroSeconds = 1000;
} // namespace

VirtualClock::Followed::Followed(const VirtualClock& clock) {
    followed = &clock;
}

VirtualClock::Followed::~Followed() {
    followed = nullptr;
}

// Takes the C library's place for the whole program (Qt and the C++ library call it through
// the dynamic linker, which finds the program's own first); any other clock, and the monotonic
// one while no clock is followed, is the system's.
extern "C" int clock_gettime(clockid_t id, struct timespec* time) {
    const VirtualClock* clock = followed.load(std::memory_order_relaxed);
    if (clock && (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE)) {
        const qint64 ms = clock->now();
        time->tv_sec = kZeroSeconds + ms / 1000;
        time->tv_nsec = long(ms % 1000) * 1000000;
        return 0;
    }
    return int(syscall(SYS_clock_gettime, id, time));
}
