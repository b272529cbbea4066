// SPDX-License-Identifier: GPL-3.0-or-later
#include "heap_settings.h"

#include <cstdlib> // defines __GLIBC__ with the GNU C library

#ifdef __GLIBC__
#include <malloc.h>
#endif

void tuneHeapForPolling() {
#ifdef __GLIBC__
    // glibc hands the top of the heap back to the system as soon as 128 KiB lie free there. The
    // repaints of a poll take and free about that much, so the heap could shrink after every poll
    // and grow again at the next, at a page fault per page (some fifty a poll). Up to 4 MiB stay:
    // the peak does not change, and what is kept is taken again by the next poll.
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}
