// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Time as the program sees it: what time it is, waiting on purpose, and timers. Every part
// that measures or waits is handed a clock, so that tests can move time on instead of
// waiting for it. Plain C++, so that the launcher can wait by it without the toolkit.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

namespace korvanel::platform {

using Milliseconds = std::chrono::milliseconds;

// Monotonic time and deliberate waits.
class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    // Time since a fixed but arbitrary start; it never goes back.
    virtual Milliseconds now() const = 0;
    // Blocks the calling thread. Only where the program waits on purpose: the modem's
    // reply, the pause after closing the port, a start waiting for another start.
    virtual void sleep(Milliseconds duration) = 0;
};

// The machine's own monotonic clock.
class SystemSteadyClock : public SteadyClock {
public:
    Milliseconds now() const override {
        return std::chrono::duration_cast<Milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(Milliseconds duration) override {
        if (duration.count() > 0) {
            std::this_thread::sleep_for(duration);
        }
    }
};

// A timer run by the event loop of the thread that made it. Its handler never runs after
// the timer has been stopped or destroyed.
class Timer {
public:
    virtual ~Timer() = default;
    // Starts it, or starts it again from now when it runs.
    virtual void start(Milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The interval of the last start.
    virtual Milliseconds interval() const = 0;
};

enum class TimerMode { SingleShot, Repeating };

class Clock : public SteadyClock {
public:
    // The calendar time, for the log's lines.
    virtual std::time_t wallTime() const = 0;
    virtual std::unique_ptr<Timer> timer(TimerMode mode, std::function<void()> onTimeout) = 0;
};

}  // namespace korvanel::platform
