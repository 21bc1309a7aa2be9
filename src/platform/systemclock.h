// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

namespace korvanel::platform {

// The machine's clocks, with timers of the Qt event loop.
class SystemClock : public Clock {
public:
    Milliseconds now() const override { return m_steady.now(); }
    void sleep(Milliseconds duration) override { m_steady.sleep(duration); }
    std::time_t wallTime() const override { return std::time(nullptr); }
    std::unique_ptr<Timer> timer(TimerMode mode, std::function<void()> onTimeout) override;

private:
    SystemSteadyClock m_steady;
};

}  // namespace korvanel::platform
