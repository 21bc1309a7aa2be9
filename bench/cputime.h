// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <time.h>

namespace korvanel::bench {

// Processor time of this thread in milliseconds: on a busy machine wall time mostly tells the
// others' load.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace korvanel::bench
