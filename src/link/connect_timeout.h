// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// How long a connection to a device server may take before the server is taken for unreachable:
// the default, and the range either program's --connect-timeout accepts.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kShortestConnectTimeout{100};
inline constexpr std::chrono::milliseconds kLongestConnectTimeout{60000};
