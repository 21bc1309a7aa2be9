// SPDX-License-Identifier: GPL-3.0-or-later
// A router's call monitor as the source of calls, against a real server on the loopback: the
// line monitor takes and releases it as a port, and the calls reach the real call tracker.
#include "callmonitorserver.h"
#include "monitor/calltracker.h"
#include "monitor/linemonitor.h"
#include "monitorhost.h"
#include "testservices.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTest>

using namespace korvanel;
using monitor::CallerInfo;
using monitor::PortLook;
using test::CallMonitorServer;
using test::waitFor;

namespace {

// The line monitor with the router as its source, the real tracker and a recording host.
struct Rig {
    explicit Rig(const CallMonitorServer& server, bool manualClock = false) {
        if (manualClock) {
            services.useManualClock();
        }
        host.settings.RouterHost = QStringLiteral("127.0.0.1");
        host.settings.RouterPort = server.port();
        tracker = std::make_unique<monitor::CallTracker>(host, services.clock());
        monitor = std::make_unique<monitor::LineMonitor>(host, *tracker, services.services());
    }
    QString address() const {
        return QStringLiteral("127.0.0.1:") + QString::number(host.settings.RouterPort);
    }
    bool connect() {
        monitor->AcquirePort();
        return waitFor([&] { return monitor->Listening; });
    }
    QStringList callerLines() const { return host.log.filter(QStringLiteral("Определен номер")); }

    test::TestServices services;
    test::RecordingHost host;
    std::unique_ptr<monitor::CallTracker> tracker;
    std::unique_ptr<monitor::LineMonitor> monitor;
};

}  // namespace

class TestRouterSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void incomingAnsweredMissedWithheld();
    void twoOverlappingCallsAndAnOutgoingOne();
    void onlyCallsToOurNumbers();
    void junkAndOverlongLinesRaiseNothing();
    void routerThatDropsAndComesBack();
    void acceptAndCloseIsToldOnceAndTriedEverSlower();
    void ringFloodRaisesFewAndIsToldOnce();
    void answeringMachineIsAMissedCall();
    void connectionThatCannotBeMade();
    void programsThatReleaseTheSourceDuringTheAlarm();
    void newSettingsTakeAnotherRouter();
    void hostWrittenByHandStaysOnItsLogLine();
};

void TestRouterSource::incomingAnsweredMissedWithheld() {
    CallMonitorServer server;
    Rig rig(server);
    // The router reports a call once: the count of rings does not apply to it.
    rig.host.respondAfter = 3;
    QVERIFY(rig.connect());
    QCOMPARE(rig.host.log,
             (QStringList{QStringLiteral("2 Подключение к монитору вызовов: ") + rig.address(),
                          QStringLiteral("3 Ждем звонка")}));
    QCOMPARE(rig.host.look, PortLook::Listening);
    QVERIFY(server.waitForClients(1));

    // Answered on a telephone: the alarm ends, as answered elsewhere.
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QCOMPARE(rig.host.alarmCalls.first().caller.number, QStringLiteral("0301234567"));
    QCOMPARE(rig.host.alarmCalls.first().rings, 1);
    QCOMPARE(rig.callerLines(), QStringList{QStringLiteral("4 Определен номер: 0301234567")});
    server.send(CallMonitorServer::connectLine(0, "11", "0301234567"));
    QVERIFY(waitFor([&] { return rig.host.endedAlarms.size() == 1; }));
    QVERIFY(rig.host.endedAlarms.first().answeredElsewhere);
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Звонок принят по телефону"));
    server.send(CallMonitorServer::disconnectLine(0, 73));
    QVERIFY(waitFor([&] { return rig.host.endedCalls.size() == 1; }));
    QVERIFY(rig.tracker->calls().isEmpty());

    // Withheld, and missed: the alarm ends unanswered when the caller hangs up.
    server.send(CallMonitorServer::ringLine(1, "", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 2; }));
    QCOMPARE(rig.host.alarmCalls.last().caller.kind, CallerInfo::Number::Withheld);
    QCOMPARE(rig.callerLines().last(), QStringLiteral("4 Определен номер: скрыт"));
    server.send(CallMonitorServer::disconnectLine(1, 0));
    QVERIFY(waitFor([&] { return rig.host.endedAlarms.size() == 2; }));
    QVERIFY(!rig.host.endedAlarms.last().answeredElsewhere);
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Пропущен звонок: скрыт"));
    QCOMPARE(rig.host.raised(), 2);
    QVERIFY(rig.monitor->Listening);
}

void TestRouterSource::twoOverlappingCallsAndAnOutgoingOne() {
    CallMonitorServer server;
    Rig rig(server);
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301111111", "5551234") +
                CallMonitorServer::ringLine(1, "0302222222", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 2; }));
    QCOMPARE(rig.host.raised(), 2);
    QCOMPARE(rig.tracker->calls().size(), 2);
    // The second call is answered on a telephone; the first still rings and keeps the alarm.
    server.send(CallMonitorServer::connectLine(1, "10", "0302222222"));
    QVERIFY(waitFor([&] { return rig.host.log.last().contains(QStringLiteral("принят")); }));
    QTest::qWait(100);
    QVERIFY(rig.host.endedAlarms.isEmpty());
    // The first gives up: missed, and the alarm ends with it.
    server.send(CallMonitorServer::disconnectLine(0, 0));
    QVERIFY(waitFor([&] { return rig.host.endedAlarms.size() == 1; }));
    QCOMPARE(rig.host.endedAlarms.first().caller.number, QStringLiteral("0301111111"));
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Пропущен звонок: 0301111111"));
    server.send(CallMonitorServer::disconnectLine(1, 20));
    QVERIFY(waitFor([&] { return rig.tracker->calls().isEmpty(); }));
    QCOMPARE(rig.callerLines(), (QStringList{QStringLiteral("4 Определен номер: 0301111111"),
                                             QStringLiteral("4 Определен номер: 0302222222")}));

    // An outgoing call raises nothing, not even with a connection id that rang before.
    const int logLines = rig.host.log.size();
    server.send(CallMonitorServer::callLine(0, "10", "5551234", "0401234567") +
                CallMonitorServer::connectLine(0, "10", "0401234567") +
                CallMonitorServer::disconnectLine(0, 30));
    QTest::qWait(300);
    QCOMPARE(rig.host.rings, 2);
    QCOMPARE(rig.host.log.size(), logLines);
    QVERIFY(rig.tracker->calls().isEmpty());
}

void TestRouterSource::onlyCallsToOurNumbers() {
    CallMonitorServer server;
    Rig rig(server);
    rig.host.settings.RouterNumbers = QStringLiteral("5551234, 5557777");
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301111111", "5559999") +
                CallMonitorServer::disconnectLine(0, 0) +
                CallMonitorServer::ringLine(1, "0302222222", "0305557777"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QTest::qWait(100);
    QCOMPARE(rig.host.alarmCalls.first().caller.number, QStringLiteral("0302222222"));
    QCOMPARE(rig.callerLines().size(), 1);
    QVERIFY(rig.host.log.filter(QStringLiteral("Пропущен")).isEmpty());
}

void TestRouterSource::junkAndOverlongLinesRaiseNothing() {
    CallMonitorServer server;
    Rig rig(server);
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    const QByteArray ring = CallMonitorServer::ringLine(3, "0301234567", "5551234");
    server.send("GET / HTTP/1.0\r\n\r\n");
    server.send(QByteArray("\x00\xff\xfe;RING;1;2;3;\n", 16));
    server.send("17.03.24 19:22:41;RING;0;0301234567\n");
    server.send("17.03.24 19:22:41;RING;0;0301\x1b[2J;5551234;SIP0;\n");
    server.send("99.99.99 99:99:99;RING;1;0301234567;5551234;SIP0;\r\n");
    // A ring inside an overlong line, in pieces, is no ring.
    server.send(QByteArray(300, 'x'));
    server.send(ring.chopped(2));
    server.send(QByteArray(300, 'y') + "\n");
    QTest::qWait(300);
    QCOMPARE(rig.host.rings, 0);
    QCOMPARE(rig.host.log.size(), 2);
    // A caller that fails the number's checks: the ring counts, the number does not.
    server.send("17.03.24 19:22:41;RING;5;<img src=x>;5551234;SIP0;\r\n");
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QCOMPARE(rig.host.alarmCalls.first().caller, CallerInfo());
    QVERIFY(rig.callerLines().isEmpty());
    // The stream is whole again at the next line.
    server.send(ring);
    QVERIFY(waitFor([&] { return rig.host.rings == 2; }));
    QCOMPARE(rig.host.alarmCalls.last().caller.number, QStringLiteral("0301234567"));
    QVERIFY(rig.monitor->Listening);
}

void TestRouterSource::routerThatDropsAndComesBack() {
    CallMonitorServer server;
    Rig rig(server, true);
    test::ManualClock& clock = rig.services.useManualClock();
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    // Up for a minute: a connection that lasts.
    clock.advance(std::chrono::milliseconds(60000));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));

    // The router goes away mid-call: told once, the look free, the call forgotten (its
    // alarm runs its countdown), tried again and again.
    server.stop();
    QVERIFY(waitFor([&] { return !rig.monitor->Listening; }));
    QCOMPARE(rig.host.look, PortLook::Free);
    QVERIFY(rig.tracker->calls().isEmpty());
    QVERIFY(rig.host.endedAlarms.isEmpty());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
        clock.advance(*clock.nextTimeout());
    }
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    const QString lost = QStringLiteral("5 Связь с монитором вызовов потеряна: ") + rig.address();
    QCOMPARE(rig.host.log.count(lost), 1);
    QCOMPARE(rig.host.log.last(), lost);
    // No hint: this monitor has answered before, so it is on.
    QVERIFY(rig.services.boxes.shown.empty());

    // Back: listening at once, as the connection before had lasted.
    QVERIFY(server.restart());
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return rig.monitor->Listening; }));
    QCOMPARE(rig.host.log.last(), QStringLiteral("3 Ждем звонка"));
    QCOMPARE(rig.host.look, PortLook::Listening);
    QVERIFY(server.waitForClients(1));
    // The end of the forgotten call means nothing now; a new call rings.
    server.send(CallMonitorServer::disconnectLine(0, 0) +
                CallMonitorServer::ringLine(1, "0309999999", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 2; }));
    QVERIFY(rig.host.endedAlarms.isEmpty());

    // Once it has lasted, the outage is over: dropped by a router that stays on, the loss is
    // told again and the connection taken up again at the first retry, one second on.
    clock.advance(std::chrono::milliseconds(60000));
    server.dropClients();
    QVERIFY(waitFor([&] { return !rig.monitor->Listening; }));
    QCOMPARE(clock.nextTimeout(),
             std::optional(std::chrono::milliseconds(monitor::RouterSource::kFirstRetryMs)));
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return rig.monitor->Listening; }));
    QCOMPARE(rig.host.log.count(lost), 2);
}

void TestRouterSource::acceptAndCloseIsToldOnceAndTriedEverSlower() {
    CallMonitorServer server;
    server.setCloseOnAccept(true);
    Rig rig(server, true);
    test::ManualClock& clock = rig.services.useManualClock();
    rig.monitor->AcquirePort();
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    QList<qint64> delays;
    for (int i = 0; i < 9; ++i) {
        QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
        delays.append(clock.nextTimeout().value().count());
        clock.advance(*clock.nextTimeout());
        QVERIFY(waitFor([&] { return server.accepted() >= i + 2; }));
    }
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    // Each connection was closed at once: no delay started short again.
    QCOMPARE(delays, (QList<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    const QStringList told{
        QStringLiteral("2 Подключение к монитору вызовов: ") + rig.address(),
        QStringLiteral("3 Ждем звонка"),
        QStringLiteral("5 Связь с монитором вызовов потеряна: ") + rig.address(),
    };
    QCOMPARE(rig.host.log, told);
    // Listening for the first connection, free since: the look flipped once and stayed.
    QCOMPARE(rig.host.lookChanges, 2);
    QCOMPARE(rig.host.look, PortLook::Free);
    QVERIFY(rig.services.boxes.shown.empty());

    // It turns into a call monitor: listening once the connection has stayed up a while,
    // and a call that rings meanwhile counts.
    server.setCloseOnAccept(false);
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return rig.monitor->router().isConnected(); }));
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QVERIFY(!rig.monitor->Listening);
    clock.advance(std::chrono::milliseconds(monitor::RouterSource::kSettleMs));
    QVERIFY(rig.monitor->Listening);
    QCOMPARE(rig.host.look, PortLook::Listening);
    QCOMPARE(rig.host.log.count(QStringLiteral("3 Ждем звонка")), 2);
    // Up a minute: the outage is over, a later loss is told again and retried at once.
    clock.advance(std::chrono::milliseconds(60000));
    server.dropClients();
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    QCOMPARE(rig.host.log.count(told.at(2)), 2);
    QCOMPARE(clock.nextTimeout(),
             std::optional(std::chrono::milliseconds(monitor::RouterSource::kFirstRetryMs)));
    rig.monitor->SwitchPort(false, false);
}

void TestRouterSource::ringFloodRaisesFewAndIsToldOnce() {
    CallMonitorServer server;
    Rig rig(server);
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    const int logBefore = int(rig.host.log.size());
    QElapsedTimer elapsed;
    elapsed.start();
    // 25,000 calls with new ids that ring and end at once, as fast as they go; then one call
    // that marks where the flood has been read to.
    QByteArray flood;
    for (int i = 0; i < 25000; ++i) {
        flood += CallMonitorServer::ringLine(i, "0301234567", "5551234") +
                 CallMonitorServer::disconnectLine(i, 0);
        if (flood.size() > 60000) {
            server.send(std::exchange(flood, {}));
        }
    }
    server.send(flood + CallMonitorServer::ringLine(30000, "0303333333", "5551234"));
    QVERIFY(waitFor(
        [&] {
            return !rig.host.alarmCalls.isEmpty() &&
                   rig.host.alarmCalls.last().caller.number == QStringLiteral("0303333333");
        },
        60000));
    // A new alarm at most once per two seconds, each call of the flood that was told ended
    // unanswered, and the flood told once.
    const int fromFlood = rig.host.raised() - 1;
    QVERIFY2(fromFlood >= 1 && fromFlood <= 1 + elapsed.elapsed() / 2000,
             qPrintable(QString::number(fromFlood)));
    QCOMPARE(rig.host.rings, rig.host.raised());
    const QStringList log = rig.host.log.mid(logBefore);
    QCOMPARE(log.count(QStringLiteral(
                 "5 Монитор вызовов: звонки приходят слишком часто, лишние пропущены")),
             1);
    QCOMPARE(log.filter(QStringLiteral("Пропущен звонок")).size(), fromFlood);
    // Besides: each told call's caller, and nothing else.
    QCOMPARE(log.size(), 1 + fromFlood * 2 + 1);
    QVERIFY(rig.monitor->Listening);
}

void TestRouterSource::answeringMachineIsAMissedCall() {
    CallMonitorServer server;
    Rig rig(server);
    rig.host.settings.RouterMachines = QStringLiteral("40-44, 50,x\x1b[2J, 9-1");
    QVERIFY(rig.connect());
    QCOMPARE(rig.host.log.at(1),
             QStringLiteral("5 Автоответчики роутера (Machines): не номер и не диапазон: "
                            "«x\uFFFD[2J», «9-1»; остальные учтены"));
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    // Taken by the machine on 50: missed, not answered on a telephone.
    server.send(CallMonitorServer::connectLine(0, "50", "0301234567"));
    QVERIFY(waitFor([&] { return rig.host.endedCalls.size() == 1; }));
    QCOMPARE(rig.host.endedAlarms.size(), 1);
    QVERIFY(!rig.host.endedAlarms.first().answeredElsewhere);
    QVERIFY(!rig.host.endedCalls.first().answeredElsewhere);
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Пропущен звонок: 0301234567"));
    QVERIFY(rig.host.log.filter(QStringLiteral("принят")).isEmpty());
    // The message ends; then a call answered on extension 45, which is a telephone.
    server.send(CallMonitorServer::disconnectLine(0, 30) +
                CallMonitorServer::ringLine(1, "0309999999", "5551234"));
    QVERIFY(waitFor([&] { return rig.host.rings == 2; }, 30000));
    server.send(CallMonitorServer::connectLine(1, "45", "0309999999"));
    QVERIFY(waitFor([&] { return rig.host.endedAlarms.size() == 2; }));
    QVERIFY(rig.host.endedAlarms.last().answeredElsewhere);
    QCOMPARE(rig.host.log.filter(QStringLiteral("Пропущен")).size(), 1);
}

void TestRouterSource::connectionThatCannotBeMade() {
    CallMonitorServer server;
    Rig rig(server, true);
    test::ManualClock& clock = rig.services.useManualClock();
    server.stop();
    // No serial ports either: with a router named, that is no trouble.
    rig.monitor->DiscoverPorts();
    rig.monitor->SwitchPort(false, false);
    rig.monitor->AcquirePort();
    QVERIFY(waitFor([&] { return rig.services.boxes.shown.size() == 1; }));
    const QStringList told{
        QStringLiteral("2 Подключение к монитору вызовов: ") + rig.address(),
        QStringLiteral("5 Нет связи с монитором вызовов ") + rig.address() +
            QStringLiteral(": соединение отклонено"),
        QStringLiteral(
            "5 Монитор вызовов роутера включается набором #96*5* на телефоне, подключенном к "
            "роутеру."),
    };
    QCOMPARE(rig.host.log, told);
    QVERIFY(rig.services.boxes.shown.front().text.contains(QStringLiteral("#96*5*")));
    QVERIFY(!rig.monitor->Listening);
    QCOMPARE(rig.host.look, PortLook::Free);
    // Tried again, ever slower, without a word.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
        clock.advance(*clock.nextTimeout());
    }
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    QCOMPARE(clock.nextTimeout(), std::optional(std::chrono::milliseconds(8000)));
    QCOMPARE(rig.host.log, told);

    // "Занять ресурс" tries at once; "Освободить ресурс" ends the tries.
    QVERIFY(server.restart());
    rig.monitor->N4Click();
    QVERIFY(waitFor([&] { return rig.monitor->Listening; }));
    rig.monitor->N4Click();
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Порт освобожден"));
    QVERIFY(!rig.monitor->router().isOpen());
    QVERIFY(server.waitForClients(0));
    QVERIFY(!clock.nextTimeout());
    // "on" with the router away again: told again, the hint only once a run.
    server.stop();
    rig.monitor->SwitchPort(true, true);
    QVERIFY(waitFor([&] { return rig.monitor->router().link().retryPending(); }));
    QTest::qWait(50);
    QCOMPARE(rig.host.log.last(), told.at(1));
    QCOMPARE(rig.services.boxes.shown.size(), size_t(1));
    rig.monitor->SwitchPort(false, true);
    QVERIFY(!rig.monitor->router().link().retryPending());
}

void TestRouterSource::programsThatReleaseTheSourceDuringTheAlarm() {
    CallMonitorServer server;
    Rig rig(server);
    // "Освобождать ресурс при запуске программ": the programs of the incoming call release it.
    rig.host.onRing = [&] { rig.monitor->SwitchPort(false, true); };
    QVERIFY(rig.connect());
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234") +
                CallMonitorServer::disconnectLine(0, 0));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QVERIFY(server.waitForClients(0));
    QTest::qWait(100);
    // What came after the ring is not read from a released connection, and the alarm is
    // left to its countdown.
    QVERIFY(rig.host.endedAlarms.isEmpty());
    QVERIFY(rig.tracker->calls().isEmpty());
    QVERIFY(!rig.monitor->Listening);
    QCOMPARE(rig.host.look, PortLook::Free);
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Порт освобожден"));
}

void TestRouterSource::newSettingsTakeAnotherRouter() {
    CallMonitorServer first;
    CallMonitorServer second;
    Rig rig(first);
    QVERIFY(rig.connect());
    QVERIFY(first.waitForClients(1));
    // "Принять" in the settings: the connection closes and the new router is taken.
    rig.host.settings.RouterPort = second.port();
    rig.monitor->closeForNewSettings();
    QVERIFY(!rig.monitor->Listening);
    QCOMPARE(rig.host.look, PortLook::Free);
    rig.monitor->AcquirePort();
    QVERIFY(waitFor([&] { return rig.monitor->Listening; }));
    QVERIFY(first.waitForClients(0));
    QVERIFY(second.waitForClients(1));
    // Taking it again while connected changes nothing.
    const QStringList log = rig.host.log;
    rig.monitor->AcquirePort();
    QCOMPARE(rig.host.log, log);
    // Back to the modem: the connection goes.
    rig.host.settings.RouterHost.clear();
    rig.monitor->closeForNewSettings();
    QVERIFY(second.waitForClients(0));
    QVERIFY(!rig.monitor->router().isOpen());
}

void TestRouterSource::hostWrittenByHandStaysOnItsLogLine() {
    CallMonitorServer server;
    Rig rig(server);
    rig.host.settings.RouterHost = QStringLiteral("fritz.box\n2[01.01.2026 - 00:00:00] \x1b[2J");
    rig.monitor->AcquirePort();
    QVERIFY(waitFor([&] { return rig.host.log.size() >= 3; }, 30000));
    for (const QString& line : std::as_const(rig.host.log)) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\x1b')),
                 qPrintable(line));
    }
    QCOMPARE(rig.host.log.first(),
             QStringLiteral("2 Подключение к монитору вызовов: fritz.box\uFFFD2[01.01.2026 - "
                            "00:00:00] \uFFFD[2J:") +
                 QString::number(server.port()));
    QVERIFY(rig.host.log.at(1).startsWith(QStringLiteral("5 Нет связи с монитором вызовов")));
    rig.monitor->SwitchPort(false, false);
}

QTEST_GUILESS_MAIN(TestRouterSource)
#include "tst_routersource.moc"
