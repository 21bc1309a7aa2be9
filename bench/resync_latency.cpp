// SPDX-License-Identifier: GPL-3.0-or-later
// A follower's alarm after a broker restart mid-call: the computer with the modem and a
// follower on a real broker of their own on the loopback; a call rings, the broker is killed,
// meanwhile that call ends and the next one rings, and the broker comes back after AWAY_MS.
// Measured: from the moment the broker accepts connections again to the follower raising the
// new call's alarm. Each round uses fresh clients with the program's own reconnection delays
// (1 s, doubled after each failure), as a program that has been connected for a while has.
// Arguments: rounds (20), AWAY_MS (2000).
#include "benchhost.h"
#include "network/callnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace korvanel;

namespace {

// The host each side reports to. It counts raised alarms and stamps the latest on its own clock,
// which main starts at the round's beginning, so the raise and reconnection times share one
// origin. It also keeps the last shown caller's number.
class Side : public network::NetworkHost {
public:
    void WriteLog(const QString&, int) override {}
    void raiseFollowedAlarm(const QString&) override {
        ++raised;
        // Only the latest raise is kept; main reads it once raised reaches 2, so it is the second
        // call's raise.
        raisedAt = clock.nsecsElapsed();
    }
    // Overwritten by every shown caller; main checks for "5552222" after the second raise to make
    // sure the alarm is the new call and not the first one again.
    void showFollowedCaller(const monitor::CallerInfo& caller) override { number = caller.number; }
    void startFollowedPrograms() override {}
    void endFollowedAlarm() override {}
    void holdFollowedAlarm(bool) override {}
    void acknowledgedRemotely(const QString&) override {}
    void switchListening(bool) override {}

    QElapsedTimer clock;
    int raised = 0;
    qint64 raisedAt = 0;
    QString number;
};

// Runs the event loop until `done`, at most `timeoutMs`.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Each turn runs a fresh event loop for about 1 ms so that queued socket and timer events are
    // delivered between checks. It returns false once more than timeoutMs has passed with done
    // still false. With a done that is never true, it is simply a wait that keeps the events
    // flowing.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A mosquitto process on a loopback port chosen at construction, with its config in a temporary
// directory that lives as long as the object. start can be called again after kill and reuses the
// same port and config.
class Broker {
public:
    Broker() {
        QTcpServer probe;
        // Port 0 lets the system pick a free port; the probe is closed right away so that the
        // broker can bind it.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (config.open(QIODevice::WriteOnly)) {
            // Started by root, the broker would become another user otherwise.
            const passwd* self = ::getpwuid(::getuid());
            config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                        "persistence false\nuser %2\n")
                             .arg(m_port)
                             .arg(QString::fromLocal8Bit(self ? self->pw_name : "nobody"))
                             .toUtf8());
        }
    }
    ~Broker() { kill(); }
    int port() const { return m_port; }

    // Started and accepting connections.
    bool start() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("mosquitto"),
                        {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        // waitForStarted only says the process launched. The loop after it retries a TCP connect
        // (up to 100 ms each, 2 ms apart) for up to 10 s, so true means the listener accepts.
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            if (socket.waitForConnected(100)) {
                return true;
            }
            QThread::msleep(2);
        }
        return false;
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            // On Unix this is SIGKILL: the clients lose the connection without a clean disconnect.
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

network::CallMessage callFrom(const char* number) {
    network::CallMessage call;
    call.time = QDateTime::currentDateTime();
    call.caller.kind = monitor::CallerInfo::Number::Known;
    call.caller.number = QString::fromLatin1(number);
    call.rings = 1;
    return call;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such arguments become 1 round or 0 ms away.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int awayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2000;
    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "resync bench: mosquitto does not start\n");
        return 2;
    }
    network::NetworkSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = broker.port();
    std::vector<double> latencyMs;
    std::vector<double> reconnectMs;
    // Sides, clock and clients are made anew each round, so each round starts from the first
    // reconnection delay.
    for (int round = 0; round < rounds; ++round) {
        Side hallSide;
        Side deskSide;
        hallSide.clock.start();
        deskSide.clock.start();
        platform::SystemClock clock;
        network::CallNetwork hall(hallSide, QStringLiteral("hall"), clock);
        network::CallNetwork desk(deskSide, QStringLiteral("desk"), clock);
        settings.Topic = QStringLiteral("korvanel/bench-hall");
        // settings is reused across rounds, and the desk's Follow set below would otherwise remain
        // for the next round's hall.
        settings.Follow.clear();
        hall.configure(settings);
        settings.Topic = QStringLiteral("korvanel/bench-desk");
        settings.Follow = QStringLiteral("korvanel/bench-hall");
        desk.configure(settings);
        if (!spinUntil([&] { return hall.isConnected() && desk.isConnected(); }, 30000)) {
            std::fprintf(stderr, "resync bench: not connected\n");
            return 1;
        }
        hall.localAlarmRaised(callFrom("5551111"));
        if (!spinUntil([&] { return deskSide.raised == 1; }, 10000)) {
            std::fprintf(stderr, "resync bench: the first call did not arrive\n");
            return 1;
        }
        // Answered, so that nothing is left for the library to send again.
        spinUntil([&] { return hall.client().unansweredCount() == 0; }, 5000);
        broker.kill();
        // The result is not checked: after 10 s the round goes on either way.
        spinUntil([&] { return !hall.isConnected() && !desk.isConnected(); }, 10000);
        // With the broker down, the hall ends the first call and rings the second. The desk can
        // learn of the new call only after it reconnects.
        hall.localAlarmEnded(false, QString());
        hall.localAlarmRaised(callFrom("5552222"));
        spinUntil([] { return false; }, awayMs);
        if (!broker.start()) {
            std::fprintf(stderr, "resync bench: mosquitto does not start again\n");
            return 2;
        }
        // Taken as soon as start returned, which is when the broker accepts connections again;
        // both measurements count from here.
        const qint64 back = deskSide.clock.nsecsElapsed();
        qint64 deskBack = -1;
        if (!spinUntil(
                [&] {
                    // Records the first check that finds the desk connected, while the loop waits
                    // up to 120 s for the second raise.
                    if (deskBack < 0 && desk.isConnected()) {
                        deskBack = deskSide.clock.nsecsElapsed();
                    }
                    return deskSide.raised == 2;
                },
                120000) ||
            deskSide.number != QStringLiteral("5552222")) {
            std::fprintf(stderr,
                         "resync bench: the follower did not raise the new call (raised %d, "
                         "caller %s, connected %d %d)\n",
                         deskSide.raised, qPrintable(deskSide.number), hall.isConnected(),
                         desk.isConnected());
            return 1;
        }
        // For example, back at 5.0 s, the desk connected at 5.8 s and raised at 5.85 s give a
        // latency of 850 ms, of which 800 ms is reconnection.
        latencyMs.push_back(static_cast<double>(deskSide.raisedAt - back) / 1e6);
        reconnectMs.push_back(static_cast<double>(deskBack - back) / 1e6);
        // Both clients are shut down before they leave scope, so the next round's fresh clients
        // meet no leftover connection.
        hall.shutdown();
        desk.shutdown();
    }
    const std::string away = " (broker away " + std::to_string(awayMs) + " ms, " +
                             std::to_string(latencyMs.size()) + " restarts)";
    bench::printLatencies("follower's alarm for the new call after the broker's return" + away,
                          latencyMs, "ms", 1);
    bench::printLatencies("of which the follower's reconnection" + away, reconnectMs, "ms", 1);
    return 0;
}
