// SPDX-License-Identifier: GPL-3.0-or-later
// Caller-ID latency: from the simulated modem writing the CR that ends the line "NMBR = ..."
// to the number reaching the main window's part (where it is shown), over many calls.
#include "benchhost.h"
#include "modemsimulator.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace korvanel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The number of calls comes from the first argument, at least 1. A non-number gives atoi's 0,
    // which becomes 1.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    test::ModemSimulator modem;
    // The simulator stands on a pseudo-terminal. Without one there is nothing to listen to.
    if (!modem.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    bench::BenchServices services;
    bench::BenchHost host;
    host.settings.CallerID = true;
    monitor::CallTracker tracker(host, services.clock());
    // The tracker is made first and handed to the line monitor, which passes on to it what the
    // line reports.
    monitor::LineMonitor lineMonitor(host, tracker, services.services());
    host.port = modem.portPath();
    lineMonitor.AcquirePort();
    // Listening stays false when the port could not be taken. The reason is in the last log line.
    if (!lineMonitor.Listening) {
        std::fprintf(stderr, "the monitor does not listen: %s\n", qPrintable(host.lastLog));
        return 1;
    }

    std::vector<Clock::time_point> sent(static_cast<size_t>(calls));
    std::vector<double> latencyUs;
    latencyUs.reserve(static_cast<size_t>(calls));
    std::mutex mutex;
    std::condition_variable arrived;
    int shown = 0;
    host.onCaller = [&](const monitor::CallerInfo& caller) {
        const Clock::time_point now = Clock::now();
        // Only the number expected next counts. Number i must read "i", so any other report, or a
        // repeat of a number already shown, is ignored.
        if (!caller.hasNumber() || caller.number != QString::number(shown)) {
            return;
        }
        std::lock_guard lock(mutex);
        // sent[shown] was stamped before this number's CR was sent, and the sender waits for this
        // arrival before stamping the next. The slot is never written and read at once.
        latencyUs.push_back(
            std::chrono::duration<double, std::micro>(now - sent[static_cast<size_t>(shown)])
                .count());
        ++shown;
        arrived.notify_all();
    };

    std::thread sender([&] {
        // A new number each time, so that every report changes what is shown.
        modem.send("\r\nDATE = 1015\r\nTIME = 1310\r\n");
        for (int i = 0; i < calls; ++i) {
            // The number is sent without its ending and the stamp is taken after it. The latency
            // then starts at the CR that completes the line.
            modem.send("NMBR = " + QByteArray::number(i));
            sent[static_cast<size_t>(i)] = Clock::now();
            modem.send("\r\n");
            std::unique_lock lock(mutex);
            // A number not shown within two seconds ends the run. The exit code then reports the
            // shortfall.
            if (!arrived.wait_for(lock, std::chrono::seconds(2), [&] { return shown > i; })) {
                std::fprintf(stderr, "number %d never shown\n", i);
                break;
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Queued, because this runs on the sender's thread. The quit happens on the thread running
        // app.exec().
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // The event loop delivers what the modem writes and, through it, onCaller.
    app.exec();
    sender.join();

    bench::printLatencies("caller-ID latency over " + std::to_string(latencyUs.size()) + " numbers",
                          latencyUs, "us", 0);
    lineMonitor.SwitchPort(false, false);
    // Exits with 1 unless every number was shown.
    return latencyUs.size() == static_cast<size_t>(calls) ? 0 : 1;
}
