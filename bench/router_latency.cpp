// SPDX-License-Identifier: GPL-3.0-or-later
// Router latency: from a call monitor on the loopback writing a RING line (its newline
// included) to the alarm entry being called on the GUI thread, through the TCP link, the line
// parser, the router's calls and the call tracker. Each call ends (DISCONNECT) before the next
// one rings. The program tells a new call at most once per two seconds; the measurement's
// clock is moved on by that much before each call, so the calls come one after another.
#include "benchhost.h"
#include "callmonitorserver.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace korvanel;

namespace {

// The machine's clock, moved on by hand: timers run on the machine's time.
class SkippingClock : public platform::Clock {
public:
    platform::Milliseconds now() const override {
        return m_clock.now() + platform::Milliseconds(m_skipped.load());
    }
    void sleep(platform::Milliseconds duration) override { m_clock.sleep(duration); }
    std::time_t wallTime() const override { return m_clock.wallTime(); }
    std::unique_ptr<platform::Timer> timer(platform::TimerMode mode,
                                           std::function<void()> onTimeout) override {
        return m_clock.timer(mode, std::move(onTimeout));
    }
    void skip(platform::Milliseconds duration) { m_skipped += duration.count(); }

private:
    platform::SystemClock m_clock;
    std::atomic<qint64> m_skipped{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    test::CallMonitorServer router;
    if (!router.isListening()) {
        std::fprintf(stderr, "the call monitor does not listen\n");
        return 1;
    }
    bench::BenchServices services;
    bench::BenchHost host;
    host.settings.RouterHost = QStringLiteral("127.0.0.1");
    host.settings.RouterPort = router.port();
    SkippingClock clock;
    monitor::CallTracker tracker(host, clock);
    monitor::LineMonitor lineMonitor(host, tracker, services.services(clock));
    lineMonitor.AcquirePort();

    bench::Arrivals arrivals(calls);
    host.onRing = [&] { arrivals.arrived(); };

    std::thread sender([&] {
        if (!router.waitForClients(1)) {
            std::fprintf(stderr, "the monitor did not connect: %s\n", qPrintable(host.lastLog));
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        for (int i = 0; i < calls; ++i) {
            const int id = i % 10;
            const QByteArray ring = test::CallMonitorServer::ringLine(id, "0301234567", "5551234");
            clock.skip(std::chrono::milliseconds(monitor::RouterCalls::kMinRaiseGapMs));
            arrivals.stamp(i);
            router.send(ring);
            if (!arrivals.waitFor(i)) {
                std::fprintf(stderr, "call %d never rang\n", i);
                break;
            }
            router.send(test::CallMonitorServer::disconnectLine(id, 0));
            // A quiet line between calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();

    bench::printLatencies("router RING line to the alarm over " +
                              std::to_string(arrivals.latenciesUs().size()) + " calls",
                          arrivals.latenciesUs(), "us", 0);
    lineMonitor.SwitchPort(false, false);
    return arrivals.latenciesUs().size() == static_cast<size_t>(calls) ? 0 : 1;
}
