// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

namespace korvanel::monitor {

// The longest wait for the modem's reply: the wait blocks the program on purpose, and a larger
// stored value would freeze it for good.
inline constexpr int kMaxReadTimeoutMs = 10000;

// How long the probe waits for a stored ReadTimeout: never below 0, never above the bound.
constexpr int probeWaitMs(int readTimeout) {
    return std::clamp(readTimeout, 0, kMaxReadTimeoutMs);
}

}  // namespace korvanel::monitor
