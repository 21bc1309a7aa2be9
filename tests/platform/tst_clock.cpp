// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's clock as the program's parts use it: its timers run from the event loop.
#include "platform/systemclock.h"
#include "testsupport.h"

#include <QTest>

using namespace korvanel;
using namespace std::chrono_literals;
using korvanel::test::waitFor;

// SystemClock runs here on the real event loop and real time, so the intervals are a few
// milliseconds and each wait goes through waitFor.
class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireFromTheEventLoop();
    void stoppedOrDestroyedTimersStaySilent();
    void sleepWaitsAndTimeGoesOn();
};

void TestClock::timersFireFromTheEventLoop() {
    platform::SystemClock clock;
    int once = 0;
    int again = 0;
    const auto single = clock.timer(platform::TimerMode::SingleShot, [&] { ++once; });
    const auto repeating = clock.timer(platform::TimerMode::Repeating, [&] { ++again; });
    QVERIFY(!single->isActive());
    single->start(1ms);
    repeating->start(1ms);
    QVERIFY(single->isActive());
    QCOMPARE(repeating->interval(), 1ms);
    // Nothing fires until the event loop runs.
    QCOMPARE(once + again, 0);
    // Three repeats give the 1 ms single shot ample time to fire once, after which it must be
    // inactive while the repeating timer stays active.
    QVERIFY(waitFor([&] { return again >= 3; }));
    QCOMPARE(once, 1);
    QVERIFY(!single->isActive());
    QVERIFY(repeating->isActive());
}

// The 20 ms timer is the witness: when it fires, the 1 ms timers have long been due, so fired
// still at zero shows that stop and destruction cancel pending timeouts.
void TestClock::stoppedOrDestroyedTimersStaySilent() {
    platform::SystemClock clock;
    int fired = 0;
    auto stopped = clock.timer(platform::TimerMode::Repeating, [&] { ++fired; });
    auto destroyed = clock.timer(platform::TimerMode::SingleShot, [&] { ++fired; });
    int witness = 0;
    const auto later = clock.timer(platform::TimerMode::SingleShot, [&] { ++witness; });
    stopped->start(1ms);
    destroyed->start(1ms);
    later->start(20ms);
    stopped->stop();
    destroyed.reset();
    QVERIFY(waitFor([&] { return witness == 1; }));
    QCOMPARE(fired, 0);
}

void TestClock::sleepWaitsAndTimeGoesOn() {
    platform::SystemClock clock;
    // now and sleep are measured in the same Milliseconds, so the elapsed time after a 20 ms sleep
    // must be at least 20 ms.
    const platform::Milliseconds before = clock.now();
    clock.sleep(20ms);
    QVERIFY(clock.now() - before >= 20ms);
    const std::time_t wall = clock.wallTime();
    // One second of slack allows for the wall clock ticking between the two reads.
    QVERIFY(std::abs(wall - std::time(nullptr)) <= 1);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
