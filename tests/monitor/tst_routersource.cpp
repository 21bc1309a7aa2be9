// SPDX-License-Identifier: GPL-3.0-or-later
// The router's call monitor as a source of calls, against a real server on the loopback:
// what it logs, when it looks connected, and what it tells of the calls.
#include "callmonitorserver.h"
#include "monitor/routersource.h"
#include "testservices.h"
#include "testsupport.h"

#include <QTest>

using namespace korvanel;
using monitor::CallerInfo;
using monitor::RouterCalls;
using monitor::RouterSource;
using test::CallMonitorServer;
using test::waitFor;
using What = RouterCalls::Step::What;

namespace {

class RecordingRouterHost : public monitor::RouterSourceHost {
public:
    void WriteLog(const QString& text, int level) override {
        log.append(QString::number(level) + QLatin1Char(' ') + text);
    }
    void routerConnected(bool isConnected) override { looks.append(isConnected); }
    QWidget* boxOwner() override { return nullptr; }
    void routerCall(const RouterCalls::Step& step) override {
        steps.append(step);
        if (onStep) {
            onStep(step);
        }
    }

    QStringList log;
    QList<bool> looks;
    QList<RouterCalls::Step> steps;
    std::function<void(const RouterCalls::Step&)> onStep;
};

CallerInfo known(const QString& number) {
    CallerInfo caller;
    caller.kind = CallerInfo::Number::Known;
    caller.number = number;
    return caller;
}

}  // namespace

class TestRouterSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void connectsAndTellsTheCalls();
    void junkAndOverlongLinesTellNothing();
    void routerThatDropsAndComesBack();
    void connectionThatCannotBeMadeIsToldOnceWithTheHint();
    void closingFromWithinACall();

private:
    std::unique_ptr<test::TestServices> m_services;
    RecordingRouterHost m_host;
};

void TestRouterSource::init() {
    m_services = std::make_unique<test::TestServices>();
    m_host = RecordingRouterHost();
}

void TestRouterSource::connectsAndTellsTheCalls() {
    CallMonitorServer server;
    RouterSource source(m_host, m_services->services());
    source.open(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("5551234"));
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QCOMPARE(m_host.log,
             (QStringList{QStringLiteral("2 Подключение к монитору вызовов: 127.0.0.1:") +
                              QString::number(server.port()),
                          QStringLiteral("3 Ждем звонка")}));
    QCOMPARE(m_host.looks, QList<bool>{true});
    QVERIFY(server.waitForClients(1));

    // An answered call, a missed one to another number of ours, an outgoing one.
    server.send(CallMonitorServer::ringLine(0, "0301234567", "0305551234") +
                CallMonitorServer::ringLine(1, "", "5559999") +
                CallMonitorServer::connectLine(0, "11", "0301234567") +
                CallMonitorServer::disconnectLine(1, 0) +
                CallMonitorServer::callLine(2, "10", "5551234", "0401111") +
                CallMonitorServer::connectLine(2, "10", "0401111") +
                CallMonitorServer::disconnectLine(2, 3) + CallMonitorServer::disconnectLine(0, 42));
    QVERIFY(waitFor([&] { return m_host.steps.size() == 3; }));
    QTest::qWait(100);
    QCOMPARE(m_host.steps,
             (QList<RouterCalls::Step>{{What::Ring, 0, known(QStringLiteral("0301234567")), false},
                                       {What::Answered, 0, {}, false},
                                       {What::Ended, 0, {}, true}}));
    QVERIFY(m_services->boxes.shown.empty());
}

void TestRouterSource::junkAndOverlongLinesTellNothing() {
    CallMonitorServer server;
    RouterSource source(m_host, m_services->services());
    source.open(QStringLiteral("127.0.0.1"), server.port(), QString());
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QVERIFY(server.waitForClients(1));
    const QByteArray ring = CallMonitorServer::ringLine(3, "0301234567", "5551234");
    server.send("GET / HTTP/1.0\r\n\r\n");
    server.send(QByteArray("\x00\xff\xfe;RING;1;2;3;\n", 16));
    // A ring line inside an overlong one, in pieces, is no ring.
    server.send(QByteArray(300, 'x'));
    server.send(ring.chopped(2));
    server.send(QByteArray(300, 'y') + "\n");
    server.send("17.03.24 19:22:41;RING;0;0301234567\n");
    QTest::qWait(200);
    QVERIFY(m_host.steps.isEmpty());
    // The stream is whole again at the next line.
    server.send(ring);
    QVERIFY(waitFor([&] { return m_host.steps.size() == 1; }));
    QCOMPARE(m_host.steps.first().id, 3u);
    QVERIFY(source.isConnected());
}

void TestRouterSource::routerThatDropsAndComesBack() {
    test::ManualClock& clock = m_services->useManualClock();
    CallMonitorServer server;
    RouterSource source(m_host, m_services->services());
    source.open(QStringLiteral("127.0.0.1"), server.port(), QString());
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234"));
    QVERIFY(waitFor([&] { return m_host.steps.size() == 1; }));

    // The router goes away mid-call: told once, the call forgotten, tried again and again.
    server.stop();
    QVERIFY(waitFor([&] { return m_host.looks.size() == 2; }));
    QCOMPARE(m_host.looks.last(), false);
    QCOMPARE(m_host.steps.last(), (RouterCalls::Step{What::Forgotten, 0, {}, false}));
    for (int i = 0; i < 4; ++i) {
        clock.advance(*clock.nextTimeout());
        QVERIFY(waitFor([&] { return source.link().retryPending(); }));
    }
    const QString lost = QStringLiteral("5 Связь с монитором вызовов потеряна: 127.0.0.1:") +
                         QString::number(server.port());
    QCOMPARE(m_host.log.count(lost), 1);
    QCOMPARE(m_host.log.size(), 3);
    // No hint: this monitor has answered before, so it is on.
    QVERIFY(m_services->boxes.shown.empty());

    QVERIFY(server.restart());
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QCOMPARE(m_host.log.last(), QStringLiteral("3 Ждем звонка"));
    QCOMPARE(m_host.looks.last(), true);
    QVERIFY(server.waitForClients(1));
    // A lost connection whose end never came is no call now: its DISCONNECT means nothing.
    server.send(CallMonitorServer::disconnectLine(0, 0) +
                CallMonitorServer::ringLine(1, "0309999999", "5551234"));
    QVERIFY(waitFor([&] { return m_host.steps.size() == 3; }));
    QCOMPARE(m_host.steps.last().what, What::Ring);

    // Dropped by the router while it stays on: taken up again at the first retry.
    server.dropClients();
    QVERIFY(waitFor([&] { return !source.isConnected(); }));
    clock.advance(std::chrono::milliseconds(RouterSource::kFirstRetryMs));
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QCOMPARE(m_host.log.count(lost), 2);
}

void TestRouterSource::connectionThatCannotBeMadeIsToldOnceWithTheHint() {
    test::ManualClock& clock = m_services->useManualClock();
    CallMonitorServer server;
    const std::uint16_t port = server.port();
    server.stop();
    RouterSource source(m_host, m_services->services());
    source.open(QStringLiteral("127.0.0.1"), port, QString());
    QVERIFY(waitFor([&] { return m_services->boxes.shown.size() == 1; }));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(waitFor([&] { return source.link().retryPending(); }));
        clock.advance(*clock.nextTimeout());
    }
    QVERIFY(waitFor([&] { return source.link().retryPending(); }));
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(port);
    QCOMPARE(m_host.log,
             (QStringList{
                 QStringLiteral("2 Подключение к монитору вызовов: ") + address,
                 QStringLiteral("5 Нет связи с монитором вызовов ") + address +
                     QStringLiteral(": соединение отклонено"),
                 QStringLiteral("5 Монитор вызовов роутера включается набором #96*5* на "
                                "телефоне, подключенном к роутеру."),
             }));
    QVERIFY(m_services->boxes.shown.front().text.contains(QStringLiteral("#96*5*")));
    QVERIFY(m_host.looks.isEmpty());
    // The delay grows: 1, 2, 4 and now 8 seconds.
    QCOMPARE(clock.nextTimeout(), std::optional(std::chrono::milliseconds(8000)));

    // Opened anew (the settings were accepted again): told again, but the hint only once a run.
    source.open(QStringLiteral("no-such-router.invalid"), 1012, QString());
    QVERIFY(waitFor([&] { return m_host.log.size() == 5; }, 30000));
    QCOMPARE(m_host.log.last(),
             QStringLiteral("5 Нет связи с монитором вызовов no-such-router.invalid:1012: адрес "
                            "не найден"));
    QTest::qWait(100);
    QCOMPARE(m_services->boxes.shown.size(), size_t(1));
    source.close();
    QVERIFY(!source.link().retryPending());
}

void TestRouterSource::closingFromWithinACall() {
    CallMonitorServer server;
    RouterSource source(m_host, m_services->services());
    // The alarm's programs release the "port" while the ring is being told.
    m_host.onStep = [&](const RouterCalls::Step& step) {
        if (step.what == What::Ring) {
            source.close();
        }
    };
    source.open(QStringLiteral("127.0.0.1"), server.port(), QString());
    QVERIFY(waitFor([&] { return source.isConnected(); }));
    QVERIFY(server.waitForClients(1));
    server.send(CallMonitorServer::ringLine(0, "0301234567", "5551234") +
                CallMonitorServer::disconnectLine(0, 0));
    QVERIFY(waitFor([&] { return !m_host.steps.isEmpty(); }));
    QVERIFY(server.waitForClients(0));
    QTest::qWait(100);
    // The rest of what came with the ring is not read from a closed connection.
    QCOMPARE(m_host.steps,
             (QList<RouterCalls::Step>{{What::Ring, 0, known(QStringLiteral("0301234567")), false},
                                       {What::Forgotten, 0, {}, false}}));
    QVERIFY(!source.isOpen());
}

QTEST_GUILESS_MAIN(TestRouterSource)
#include "tst_routersource.moc"
