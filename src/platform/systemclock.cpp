// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/systemclock.h"

#include <QTimer>

namespace korvanel::platform {

namespace {

class EventLoopTimer : public Timer {
public:
    EventLoopTimer(TimerMode mode, std::function<void()> onTimeout) {
        m_timer.setSingleShot(mode == TimerMode::SingleShot);
        // A coarse timer may fire up to 5 % early or late, and over a countdown of ticks the
        // error adds up.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    }
    void start(Milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    Milliseconds interval() const override { return m_timer.intervalAsDuration(); }

private:
    QTimer m_timer;
};

}  // namespace

std::unique_ptr<Timer> SystemClock::timer(TimerMode mode, std::function<void()> onTimeout) {
    return std::make_unique<EventLoopTimer>(mode, std::move(onTimeout));
}

}  // namespace korvanel::platform
