// SPDX-License-Identifier: GPL-3.0-or-later
// Ring latency: from the simulated modem writing the line "RING" and its CR to the pseudo-
// terminal, to the alarm entry being called on the GUI thread. With --paced the line arrives
// as a 1200 bit/s line delivers it, a byte every 8.3 ms, and the time runs from its last byte.
#include "benchhost.h"
#include "modemsimulator.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace korvanel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rings = 2000;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--paced") {
            paced = true;
        } else {
            rings = std::max(1, std::atoi(argv[i]));
        }
    }

    test::ModemSimulator modem;
    if (!modem.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    bench::BenchServices services;
    bench::BenchHost host;
    monitor::CallTracker calls(host, services.clock());
    monitor::LineMonitor lineMonitor(host, calls, services.services());
    host.port = modem.portPath();
    lineMonitor.AcquirePort();
    if (!lineMonitor.Listening) {
        std::fprintf(stderr, "the monitor does not listen: %s\n", qPrintable(host.lastLog));
        return 1;
    }

    bench::Arrivals arrivals(rings);
    host.onRing = [&] { arrivals.arrived(); };

    std::thread sender([&] {
        for (int i = 0; i < rings; ++i) {
            if (paced) {
                for (const char c : {'\n', 'R', 'I', 'N', 'G'}) {
                    modem.send(QByteArray(1, c));
                    std::this_thread::sleep_for(std::chrono::microseconds(8333));
                }
            }
            arrivals.stamp(i);
            modem.send(paced ? QByteArrayLiteral("\r") : QByteArrayLiteral("RING\r\n"));
            if (!arrivals.waitFor(i)) {
                std::fprintf(stderr, "ring %d never arrived\n", i);
                break;
            }
            // A quiet line between rings, as between a modem's RING reports.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();

    bench::printLatencies(std::string(paced ? "paced " : "") + "ring latency over " +
                              std::to_string(arrivals.latenciesUs().size()) + " rings",
                          arrivals.latenciesUs(), "us", 0);
    lineMonitor.SwitchPort(false, false);
    return arrivals.latenciesUs().size() == static_cast<size_t>(rings) ? 0 : 1;
}
