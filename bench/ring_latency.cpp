// SPDX-License-Identifier: GPL-3.0-or-later
// Ring latency: from the simulated modem writing the line "RING" and its CR to the pseudo-
// terminal, to the alarm entry being called on the GUI thread. With --paced the line arrives
// as a 1200 bit/s line delivers it, a byte every 8.3 ms, and the time runs from its last byte.
// With --each-call every ring is a call of its own, missed and over before the next ring
// (its alarm runs out, the line goes quiet); --history FILE adds the call history recording
// them into FILE, as the program does, so that the two show what the record adds to the
// ring's path. --gap MS sets the quiet time between rings (2 ms): with a call each, a gap
// shorter than a call's record makes the next ring wait for it, as no real line can.
#include "benchhost.h"
#include "history/callhistory.h"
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
    bool eachCall = false;
    QString historyFile;
    int gapMs = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--paced") {
            paced = true;
        } else if (std::string(argv[i]) == "--each-call") {
            eachCall = true;
        } else if (std::string(argv[i]) == "--gap" && i + 1 < argc) {
            gapMs = std::max(0, std::atoi(argv[++i]));
        } else if (std::string(argv[i]) == "--history" && i + 1 < argc) {
            historyFile = QString::fromLocal8Bit(argv[++i]);
            eachCall = true;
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

    std::unique_ptr<history::CallHistory> history;
    if (!historyFile.isEmpty()) {
        history = std::make_unique<history::CallHistory>(
            historyFile, history::CallHistory::Hooks{
                             [](const QString& text, int level) {
                                 std::fprintf(stderr, "history: %d %s\n", level, qPrintable(text));
                             },
                             [](const monitor::CallerInfo& caller) { return caller; },
                             [&](const monitor::CallId&) { return host.port; }});
        history->start(0, services.clock().wallTime());
        if (history->store() == nullptr) {
            return 1;
        }
        host.onCall = [&](bench::BenchHost::CallEvent event, const monitor::Call& call) {
            if (event == bench::BenchHost::CallEvent::Began) {
                history->callBegan(call);
            } else {
                history->callSettled(call);
            }
        };
    }

    bench::Arrivals arrivals(rings);
    host.onRing = [&] { arrivals.arrived(); };
    // The call is missed and over, on the GUI thread after its ring's handler.
    const auto endCall = [&] {
        calls.alarmEnded(false);
        calls.ended(monitor::modemCall());
    };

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
            if (eachCall) {
                QMetaObject::invokeMethod(&app, endCall, Qt::QueuedConnection);
            }
            // A quiet line between rings, as between a modem's RING reports.
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();

    if (history) {
        history->flush();
    }
    bench::printLatencies(std::string(paced ? "paced " : "") + "ring latency over " +
                              std::to_string(arrivals.latenciesUs().size()) + " rings" +
                              (eachCall ? " (a call each)" : "") + ", " + std::to_string(gapMs) +
                              " ms apart" + (history ? ", recorded in the history" : ""),
                          arrivals.latenciesUs(), "us", 0);
    lineMonitor.SwitchPort(false, false);
    return arrivals.latenciesUs().size() == static_cast<size_t>(rings) ? 0 : 1;
}
