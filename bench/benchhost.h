// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/linemonitor.h"
#include "platform/desktop.h"
#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "platform/systemclock.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvanel::bench {

// The main window's part for the line monitor and the call tracker, reduced to what a
// measurement needs.
class BenchHost : public monitor::LineMonitorHost, public monitor::CallTrackerHost {
public:
    void WriteLog(const QString& text, int level) override {
        lastLog = QString::number(level) + QLatin1Char(' ') + text;
    }
    monitor::MonitorSettings monitorSettings() const override { return settings; }
    QString storedPort() const override { return port; }
    QStringList systemPorts() const override { return {}; }
    void showLook(monitor::PortLook) override {}
    QWidget* boxOwner() override { return nullptr; }

    int RespondAfter() const override { return 0; }
    void Comm1Ring(const monitor::Call&) override {
        if (onRing) {
            onRing();
        }
    }
    void endAlarm(const monitor::Call&) override {}
    void callerChanged(const monitor::Call& call) override {
        if (onCaller) {
            onCaller(call.caller);
        }
    }
    void callerComplete(const monitor::Call&) override {}
    void callEnded(const monitor::Call&) override {}
    // Where a recorder listens (the call history), as the main window passes calls on.
    void callBegan(const monitor::Call& call) override {
        if (onCall) {
            onCall(CallEvent::Began, call);
        }
    }
    void callSettled(const monitor::Call& call) override {
        if (onCall) {
            onCall(CallEvent::Settled, call);
        }
    }

    monitor::MonitorSettings settings{2, QStringLiteral("AT &F E0"), 200};
    QString port;
    QString lastLog;
    std::function<void()> onRing;
    std::function<void(const monitor::CallerInfo&)> onCaller;
    enum class CallEvent { Began, Settled };
    std::function<void(CallEvent, const monitor::Call&)> onCall;
};

// What a measurement hands the program: boxes on standard error, no file dialogs, the
// machine's clock.
class BenchServices {
public:
    platform::Services services() { return services(m_clock); }
    // The same with a clock of the measurement's own.
    platform::Services services(platform::Clock& clock) {
        return {*m_boxes, m_fileDialogs, m_desktop, clock};
    }
    platform::Clock& clock() { return m_clock; }

private:
    class NoFileDialogs : public platform::OpenFileDialogs {
    public:
        QString getOpenFileName(const platform::OpenFileRequest&) override { return {}; }
    };
    std::unique_ptr<platform::MessageBoxes> m_boxes = platform::stderrMessageBoxes();
    NoFileDialogs m_fileDialogs;
    platform::SystemDesktop m_desktop;
    platform::SystemClock m_clock;
};

// The value below which the given share of the sorted samples lie.
template <typename T>
T percentile(const std::vector<T>& sorted, double share) {
    if (sorted.empty()) {
        return T{};
    }
    const auto index = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Sorts the samples and prints "<label>: median, p90, p99 and max" in `unit`.
inline void printLatencies(const std::string& label, std::vector<double>& samples, const char* unit,
                           int decimals) {
    std::sort(samples.begin(), samples.end());
    const double max = samples.empty() ? 0.0 : samples.back();
    std::printf("%s: median %.*f %s, p90 %.*f %s, p99 %.*f %s, max %.*f %s\n", label.c_str(),
                decimals, percentile(samples, 0.5), unit, decimals, percentile(samples, 0.9), unit,
                decimals, percentile(samples, 0.99), unit, decimals, max, unit);
}

// Times events from the moment a sending thread stamps them to their arrival on the GUI
// thread, one at a time: the sender stamps event i, sends it and waits for it.
class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    explicit Arrivals(int count) : m_sent(static_cast<size_t>(count)) {
        m_latencyUs.reserve(static_cast<size_t>(count));
    }
    void stamp(int event) { m_sent[static_cast<size_t>(event)] = Clock::now(); }
    // On the GUI thread: the next event has arrived.
    void arrived() {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_latencyUs.push_back(
            std::chrono::duration<double, std::micro>(now - m_sent[m_latencyUs.size()]).count());
        m_arrived.notify_all();
    }
    // False when the event did not arrive within two seconds.
    bool waitFor(int event) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(2),
                                  [&] { return m_latencyUs.size() > static_cast<size_t>(event); });
    }
    // Once the sender is done.
    std::vector<double>& latenciesUs() { return m_latencyUs; }

private:
    std::vector<Clock::time_point> m_sent;
    std::vector<double> m_latencyUs;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
};

}  // namespace korvanel::bench
