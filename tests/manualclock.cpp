// SPDX-License-Identifier: GPL-3.0-or-later
#include "manualclock.h"

#include <algorithm>
#include <chrono>

namespace korvanel::test {

// Each timer adds itself to the clock's m_timers when built and takes itself out when destroyed,
// so nextDue and nextTimeout only walk live timers.
class ManualClock::ManualTimer : public platform::Timer {
public:
    ManualTimer(ManualClock& clock, platform::TimerMode mode, std::function<void()> onTimeout)
        : m_clock(clock), m_mode(mode), m_onTimeout(std::move(onTimeout)) {
        m_clock.m_timers.push_back(this);
    }
    ~ManualTimer() override {
        auto& timers = m_clock.m_timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
    void start(Milliseconds interval) override {
        m_interval = interval;
        // A negative interval counts as zero: the timer is due at the current time. m_order comes
        // from a shared counter, so timers due at the same moment fire in the order they were
        // started.
        m_due = m_clock.m_now + std::max(interval, Milliseconds(0));
        m_order = ++m_clock.m_starts;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    Milliseconds interval() const override { return m_interval; }

    void fire() {
        if (m_mode == platform::TimerMode::SingleShot) {
            m_active = false;
        } else {
            // A repeating timer keeps its beat, whenever its handler ran.
            m_due += std::max(m_interval, Milliseconds(1));
            m_order = ++m_clock.m_starts;
        }
        // The handler may stop, restart or destroy this timer.
        const std::function<void()> handler = m_onTimeout;
        handler();
    }

    ManualClock& m_clock;
    platform::TimerMode m_mode;
    std::function<void()> m_onTimeout;
    Milliseconds m_interval{0};
    Milliseconds m_due{0};
    std::uint64_t m_order = 0;
    bool m_active = false;
};

// Wall time starts from the real calendar time when the clock is built.
ManualClock::ManualClock() : m_wallTimeAtZero(std::time(nullptr)) {}

ManualClock::~ManualClock() = default;

void ManualClock::sleep(Milliseconds duration) {
    const Milliseconds slept = std::max(duration, Milliseconds(0));
    m_now += slept;
    m_slept += slept;
    if (m_sleepHook) {
        m_sleepHook(slept);
    }
}

std::time_t ManualClock::wallTime() const {
    // Whole seconds of m_now are added, truncated. setWallTime subtracts the same amount, so
    // wallTime() returns `when` right after it is set.
    return m_wallTimeAtZero + std::chrono::duration_cast<std::chrono::seconds>(m_now).count();
}

void ManualClock::setWallTime(std::time_t when) {
    m_wallTimeAtZero = when - std::chrono::duration_cast<std::chrono::seconds>(m_now).count();
}

std::unique_ptr<platform::Timer> ManualClock::timer(platform::TimerMode mode,
                                                    std::function<void()> onTimeout) {
    return std::make_unique<ManualTimer>(*this, mode, std::move(onTimeout));
}

ManualClock::ManualTimer* ManualClock::nextDue(Milliseconds until) const {
    ManualTimer* next = nullptr;
    for (ManualTimer* timer : m_timers) {
        // Only active timers due by `until` are candidates. The earliest due time wins, and a tie
        // goes to the lower m_order.
        if (!timer->m_active || timer->m_due > until) {
            continue;
        }
        if (!next || timer->m_due < next->m_due ||
            (timer->m_due == next->m_due && timer->m_order < next->m_order)) {
            next = timer;
        }
    }
    return next;
}

void ManualClock::advance(Milliseconds duration) {
    const Milliseconds until = m_now + std::max(duration, Milliseconds(0));
    // The next timer is looked up again after each firing, because a handler may start, stop or
    // destroy timers.
    while (ManualTimer* timer = nextDue(until)) {
        // A handler's sleep may already have moved m_now past this due time; max keeps time from
        // going back.
        m_now = std::max(m_now, timer->m_due);
        timer->fire();
    }
    // A handler that slept has moved time on further already.
    m_now = std::max(m_now, until);
}

std::optional<ManualClock::Milliseconds> ManualClock::nextTimeout() const {
    std::optional<Milliseconds> next;
    for (const ManualTimer* timer : m_timers) {
        if (timer->m_active) {
            // A timer that is overdue but not yet fired counts as 0 ms left.
            const Milliseconds left = std::max(timer->m_due - m_now, Milliseconds(0));
            next = next ? std::min(*next, left) : left;
        }
    }
    return next;
}

}  // namespace korvanel::test
