// SPDX-License-Identifier: GPL-3.0-or-later
// The price of one candidate port without a modem: the probe's wait for the reply, the
// close with its pause, and whatever else the attempt costs on top of those two.
#include "benchhost.h"
#include "modemsimulator.h"
#include "platform/serialcomm.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace korvanel;

namespace {

// Processor time of the calling thread in milliseconds: what the attempt itself costs,
// whatever else the machine is busy with.
double threadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    test::ModemSimulator modem;
    modem.setReply({});
    bench::BenchServices services;
    bench::BenchHost host;
    monitor::CallTracker calls(host, services.clock());
    monitor::LineMonitor lineMonitor(host, calls, services.services());
    host.port = modem.portPath();

    for (const int readTimeout : {0, 200}) {
        host.settings.ReadTimeout = readTimeout;
        std::vector<double> extraMs;
        std::vector<double> cpuMs;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            const double cpuBefore = threadCpuMs();
            timer.start();
            lineMonitor.AcquirePort();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            cpuMs.push_back(threadCpuMs() - cpuBefore);
            extraMs.push_back(ms - readTimeout - platform::SerialComm::kClosePauseMs);
            if (lineMonitor.Listening) {
                std::fprintf(stderr, "the silent modem answered\n");
                return 1;
            }
        }
        std::sort(extraMs.begin(), extraMs.end());
        std::sort(cpuMs.begin(), cpuMs.end());
        std::printf(
            "silent candidate, ReadTimeout %d ms: wall = %d ms wait + %d ms pause + extra "
            "(extra median %.2f ms, p90 %.2f ms, max %.2f ms; processor time median "
            "%.2f ms; %d attempts)\n",
            readTimeout, readTimeout, platform::SerialComm::kClosePauseMs,
            bench::percentile(extraMs, 0.5), bench::percentile(extraMs, 0.9), extraMs.back(),
            bench::percentile(cpuMs, 0.5), runs);
    }
    return 0;
}
