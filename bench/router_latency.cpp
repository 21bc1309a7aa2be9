// SPDX-License-Identifier: GPL-3.0-or-later
// Router latency: from a call monitor on the loopback writing a RING line (its newline
// included) to the alarm entry being called on the GUI thread, through the TCP link, the line
// parser, the router's calls and the call tracker. Each call ends (DISCONNECT) before the next
// one rings.
#include "benchhost.h"
#include "callmonitorserver.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace korvanel;
using Clock = std::chrono::steady_clock;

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
    monitor::CallTracker tracker(host, services.clock());
    monitor::LineMonitor lineMonitor(host, tracker, services.services());
    lineMonitor.AcquirePort();

    std::vector<Clock::time_point> sent(static_cast<size_t>(calls));
    std::vector<double> latencyUs;
    latencyUs.reserve(static_cast<size_t>(calls));
    std::mutex mutex;
    std::condition_variable arrived;
    int received = 0;
    host.onRing = [&] {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        latencyUs.push_back(
            std::chrono::duration<double, std::micro>(now - sent[static_cast<size_t>(received)])
                .count());
        ++received;
        arrived.notify_all();
    };

    std::thread sender([&] {
        if (!router.waitForClients(1)) {
            std::fprintf(stderr, "the monitor did not connect: %s\n", qPrintable(host.lastLog));
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        for (int i = 0; i < calls; ++i) {
            const int id = i % 10;
            const QByteArray ring = test::CallMonitorServer::ringLine(id, "0301234567", "5551234");
            sent[static_cast<size_t>(i)] = Clock::now();
            router.send(ring);
            std::unique_lock lock(mutex);
            if (!arrived.wait_for(lock, std::chrono::seconds(2), [&] { return received > i; })) {
                std::fprintf(stderr, "call %d never rang\n", i);
                break;
            }
            lock.unlock();
            router.send(test::CallMonitorServer::disconnectLine(id, 0));
            // A quiet line between calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();

    bench::printLatencies(
        "router RING line to the alarm over " + std::to_string(latencyUs.size()) + " calls",
        latencyUs, "us", 0);
    lineMonitor.SwitchPort(false, false);
    return latencyUs.size() == static_cast<size_t>(calls) ? 0 : 1;
}
