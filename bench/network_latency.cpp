// SPDX-License-Identifier: GPL-3.0-or-later
// Alarm latency over the house's MQTT bus: from the computer with the modem publishing its
// alarm to the following computer raising its own, through a real broker on the loopback
// (BROKER_PORT), over many calls. Both sides are in this process, on one event loop, as each
// would be in its own program.
#include "benchhost.h"
#include "network/callnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvanel;

namespace {

class Side : public network::NetworkHost {
public:
    void WriteLog(const QString&, int) override {}
    void raiseFollowedAlarm(const QString&) override {
        if (onRaise) {
            onRaise();
        }
    }
    void endFollowedAlarm() override {
        if (onEnd) {
            onEnd();
        }
    }
    void holdFollowedAlarm(bool) override {}
    void showFollowedCaller(const monitor::CallerInfo&) override {}
    void startFollowedPrograms() override {}
    void acknowledgedRemotely(const QString&) override {}
    void switchListening(bool) override {}
    std::function<void()> onRaise;
    std::function<void()> onEnd;
};

// The machine's clock, moved on by a step at each call: a follower raises at most once every
// two seconds, and the measurement sends its calls faster than that.
class SteppingClock : public platform::SystemClock {
public:
    platform::Milliseconds now() const override { return SystemClock::now() + m_offset; }
    void step() { m_offset += platform::Milliseconds(60000); }

private:
    platform::Milliseconds m_offset{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int port = qEnvironmentVariableIntValue("BROKER_PORT");
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (port <= 0) {
        std::fprintf(stderr, "set BROKER_PORT to a broker on 127.0.0.1\n");
        return 2;
    }
    network::NetworkSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.Topic = QStringLiteral("korvanel/bench-modem");
    Side modemSide;
    Side deskSide;
    SteppingClock clock;
    network::CallNetwork modem(modemSide, QStringLiteral("modem"), clock);
    network::CallNetwork desk(deskSide, QStringLiteral("desk"), clock);
    modem.configure(settings);
    settings.Topic = QStringLiteral("korvanel/bench-desk");
    settings.Follow = QStringLiteral("korvanel/bench-modem");
    desk.configure(settings);

    std::vector<double> latencyMs;
    QElapsedTimer stopwatch;
    int call = 0;
    network::CallMessage message;
    message.time = QDateTime::currentDateTime();
    message.caller.kind = monitor::CallerInfo::Number::Known;
    message.caller.number = QStringLiteral("84955551234");
    message.rings = 1;
    const auto next = [&] {
        if (call == calls) {
            app.quit();
            return;
        }
        ++call;
        clock.step();
        message.time = QDateTime::currentDateTime();
        stopwatch.start();
        modem.localAlarmRaised(message);
    };
    deskSide.onRaise = [&] {
        latencyMs.push_back(static_cast<double>(stopwatch.nsecsElapsed()) / 1e6);
        modem.localAlarmEnded(false, QString());
    };
    deskSide.onEnd = [&] { QTimer::singleShot(2, next); };
    QTimer wait;
    wait.setInterval(20);
    QObject::connect(&wait, &QTimer::timeout, [&] {
        if (modem.isConnected() && desk.isConnected()) {
            wait.stop();
            QTimer::singleShot(200, next);
        }
    });
    wait.start();
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    app.exec();

    bench::printLatencies("alarm over MQTT, publish to the follower's raise, " +
                              std::to_string(latencyMs.size()) + " calls",
                          latencyMs, "ms", 2);
    return latencyMs.size() == static_cast<size_t>(calls) ? 0 : 1;
}
