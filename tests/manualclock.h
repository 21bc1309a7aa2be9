// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvanel::test {

// A clock that stands still until the test moves it on. Timers fire only inside advance(),
// in the order they fall due, each at its own time. A sleep moves time on without firing
// anything, as a blocked thread fires nothing either: what fell due meanwhile fires at the
// next advance().
class ManualClock : public platform::Clock {
public:
    using Milliseconds = platform::Milliseconds;

    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    Milliseconds now() const override { return m_now; }
    // Moves time on; the hook, when set, lets the rest of the test's world follow (a modem
    // that answers while the program sleeps).
    void sleep(Milliseconds duration) override;
    std::time_t wallTime() const override;
    std::unique_ptr<platform::Timer> timer(platform::TimerMode mode,
                                           std::function<void()> onTimeout) override;

    // Moves time on by `duration`, firing every timer that falls due on the way.
    void advance(Milliseconds duration);
    // The calendar time at now(); it moves with the clock.
    void setWallTime(std::time_t when);
    void setSleepHook(std::function<void(Milliseconds)> hook) { m_sleepHook = std::move(hook); }
    // How long until the next timer falls due; none while no timer runs.
    std::optional<Milliseconds> nextTimeout() const;
    // Everything the clock has slept, all together.
    Milliseconds slept() const { return m_slept; }

private:
    class ManualTimer;
    ManualTimer* nextDue(Milliseconds until) const;

    Milliseconds m_now{0};
    Milliseconds m_slept{0};
    std::time_t m_wallTimeAtZero = 0;
    std::uint64_t m_starts = 0;
    std::vector<ManualTimer*> m_timers;
    std::function<void(Milliseconds)> m_sleepHook;
};

}  // namespace korvanel::test
