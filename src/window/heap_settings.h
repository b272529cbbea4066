// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Settings of the C library's heap for the tool's process; call once, before the window is built.
void tuneHeapForPolling();
