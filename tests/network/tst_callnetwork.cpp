// SPDX-License-Identifier: GPL-3.0-or-later
// Korvanels on one real broker: the computer with the modem, and computers following it; with
// brokers that go away, refuse, or only pretend.
#include "manualclock.h"
#include "mqttbroker.h"
#include "mqttimpostor.h"
#include "network/callnetwork.h"
#include "platform/systemclock.h"
#include "tcpgate.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace korvanel;
using korvanel::monitor::CallerInfo;
using korvanel::network::CallMessage;
using korvanel::network::CallNetwork;
using korvanel::network::FollowedCallNews;
using korvanel::network::NetworkSettings;
using korvanel::test::MqttBroker;
using korvanel::test::MqttImpostor;
using korvanel::test::TcpGate;
using korvanel::test::waitFor;

namespace {

class RecordingHost : public network::NetworkHost {
public:
    void WriteLog(const QString& text, int level) override {
        log.append(QString::number(level) + QLatin1Char(' ') + text);
    }
    void raiseFollowedAlarm(const QString& topic) override { raised.append(topic); }
    void showFollowedCaller(const CallerInfo& caller) override { callers.append(caller); }
    void startFollowedPrograms() override {
        programs.append(callers.isEmpty() ? QString() : callers.last().numberText());
    }
    void endFollowedAlarm() override { ++ended; }
    void holdFollowedAlarm(bool hold) override { held = hold; }
    void acknowledgedRemotely(const QString& host) override { acks.append(host); }
    void switchListening(bool on) override { switches.append(on); }
    void followedCallNews(const QString& topic, const FollowedCallNews& news) override {
        static const char* const kinds[] = {"call",   "answered here", "answered elsewhere",
                                            "missed", "blocked",       "unheard"};
        QString line = topic + QLatin1Char(' ') + QLatin1String(kinds[int(news.kind)]) +
                       QLatin1Char(' ') + news.id.section(QLatin1Char(' '), 0, 0);
        if (news.kind == FollowedCallNews::Kind::Call) {
            line += QStringLiteral(" %1%2 %3 %4")
                        .arg(news.isNew ? QStringLiteral("new ") : QString(),
                             news.caller.numberText(), news.caller.name)
                        .arg(news.rings);
        } else if (!news.answeredAt.isEmpty()) {
            line += QStringLiteral(" by ") + news.answeredAt;
        }
        calls.append(line.simplified());
    }

    QStringList log;
    QStringList raised;
    int ended = 0;
    bool held = false;
    QList<CallerInfo> callers;
    QStringList programs;
    QStringList acks;
    QList<bool> switches;
    QStringList calls;
};

// One Korvanel's network side with its host, on the system's clock or the test's.
struct Peer {
    Peer(const QString& hostName, const NetworkSettings& settings,
         platform::Clock* testClock = nullptr)
        : network(host, hostName, testClock ? *testClock : clock) {
        network.client().setReconnectDelays(50, 200);
        network.configure(settings);
    }
    RecordingHost host;
    platform::SystemClock clock;
    CallNetwork network;
};

NetworkSettings settingsFor(int port, const QString& topic = {}, const QString& follow = {}) {
    NetworkSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.Topic = topic;
    settings.Follow = follow;
    return settings;
}

NetworkSettings settingsFor(const MqttBroker& broker, const QString& follow = {}) {
    return settingsFor(broker.port(), QString(), follow);
}

CallMessage callFrom(const QString& number, int rings) {
    CallMessage call;
    call.time = QDateTime::currentDateTime();
    call.caller.kind = CallerInfo::Number::Known;
    call.caller.number = number;
    call.rings = rings;
    return call;
}

}  // namespace

class TestCallNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFollowerHearsAndOneAnswers();
    void aBlockedCallRaisesNothing();
    void foreignMessagesChangeNothing();
    void onlyTheTwoCommandTopicsAreObeyed();
    void aFloodRaisesRarely();
    void followersHearHowEachCallEnded();
    void aCallThatEndedOutOfAFollowersHearingIsOverUnheard();
    void brokerAwayAndBack();
    void followersResyncAndNothingIsLostAcrossRestarts();
    void aFollowersAlarmLastsAsLongAsTheFollowedOne();
    void unreachableFromTheStartIsToldOnce();
    void flappingBrokerIsToldOncePerSeries();
    void answerGivenWhileTheBrokerIsAwayArrivesLater();
    void answerTheBrokerRefusesIsTold();
    void refusedCredentialsAreToldOnce();
    void twoKorvanelsOfOneHostKeepTheirOwnEntities();
};

void TestCallNetwork::everyFollowerHearsAndOneAnswers() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    const QString topic = QStringLiteral("korvanel/hall");
    QCOMPARE(modem.network.topic(), topic);
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    Peer study(QStringLiteral("study"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] {
        return modem.network.isConnected() && kitchen.network.isConnected() &&
               study.network.isConnected();
    }));
    QCOMPARE(modem.host.log,
             QStringList({QStringLiteral("2 MQTT: подключение к 127.0.0.1:%1").arg(broker.port()),
                          QStringLiteral("2 MQTT: соединение установлено")}));
    QCOMPARE(modem.network.client().protocolVersion(), 5);
    modem.network.setListening(true);
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state listening\n"));

    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955551234"), 1));
    QVERIFY(
        waitFor([&] { return kitchen.host.raised.size() == 1 && study.host.raised.size() == 1; }));
    QCOMPARE(kitchen.host.raised, QStringList{topic});
    // The call came before its alarm: the programs start at once, with its caller.
    QCOMPARE(kitchen.host.programs, QStringList{QStringLiteral("84955551234")});
    // The caller completes later: shown again, nothing raised or started again.
    modem.network.callUpdated(callFrom(QStringLiteral("84955551299"), 2));
    QVERIFY(waitFor([&] { return kitchen.host.callers.size() == 2; }));
    QCOMPARE(kitchen.host.callers.last().number, QStringLiteral("84955551299"));
    QCOMPARE(kitchen.host.raised.size(), 1);
    QCOMPARE(kitchen.host.programs.size(), 1);
    const QByteArray retained = broker.subscribeOnce(topic + QStringLiteral("/#"), 5);
    QVERIFY2(retained.contains("korvanel/hall/alarm on\n"), retained.constData());
    QVERIFY(retained.contains("korvanel/hall/call {"));
    QVERIFY(retained.contains("\"id\":\"hall "));

    // The kitchen answers: the computer with the modem hears who, and the broker has it.
    QVERIFY(kitchen.network.followedAlarmOn());
    kitchen.network.acknowledgeFollowed();
    QVERIFY(waitFor([&] { return modem.host.acks.size() == 1; }));
    QCOMPARE(modem.host.acks, QStringList{QStringLiteral("kitchen")});
    QVERIFY(waitFor([&] { return !kitchen.network.answerPending(); }));
    // Its alarm ends as answered: every follower's ends, and the event says so.
    modem.network.localAlarmEnded(true, QStringLiteral("kitchen"));
    QVERIFY(waitFor([&] { return kitchen.host.ended == 1 && study.host.ended == 1; }));
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/alarm"), 1),
             QByteArray("korvanel/hall/alarm off\n"));
    // A follower whose alarm is over has nothing to answer.
    study.network.acknowledgeFollowed();
    QTest::qWait(200);
    QCOMPARE(modem.host.acks.size(), 1);
}

void TestCallNetwork::aBlockedCallRaisesNothing() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    const QString topic = QStringLiteral("korvanel/hall");
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    // The alarm rose before the caller was known; blocked, it goes off, and the call ends
    // without its caller.
    CallMessage unknown;
    unknown.time = QDateTime::currentDateTime();
    modem.network.localAlarmRaised(unknown);
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1; }));
    modem.network.localCallBlocked(callFrom(QStringLiteral("84951234567"), 1));
    QVERIFY(waitFor([&] { return kitchen.host.ended == 1; }));
    QByteArray retained = broker.subscribeOnce(topic + QStringLiteral("/#"), 4);
    QVERIFY2(retained.contains("korvanel/hall/alarm off\n"), retained.constData());
    QVERIFY2(!retained.contains("84951234567"), retained.constData());
    // Blocked before any alarm: nothing goes on, nobody shows the caller.
    modem.network.localCallBlocked(callFrom(QStringLiteral("84951234567"), 2));
    modem.network.setListening(true);
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state listening\n"));
    retained = broker.subscribeOnce(topic + QStringLiteral("/#"), 4);
    QVERIFY2(retained.contains("korvanel/hall/alarm off\n"), retained.constData());
    QVERIFY2(!retained.contains("84951234567"), retained.constData());
    QCOMPARE(kitchen.host.raised.size(), 1);
    QVERIFY(kitchen.host.callers.isEmpty() || !kitchen.host.callers.last().hasNumber());
}

void TestCallNetwork::foreignMessagesChangeNothing() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    // Garbage retained before anyone follows.
    QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), "ON!", true));
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    const QByteArray megabyte(1 << 20, 'x');
    for (const QByteArray& junk :
         {QByteArray("\x00\xff", 2), QByteArray("[]"), QByteArray(R"({"host":5})"), megabyte,
          QByteArray(R"({"id":"x","time":"2026-12-17T14:03:07+03:00","number":"rm -rf ~; echo"})"),
          QByteArray(R"({"id":"x","time":"2026-12-17T14:03:07+03:00","number":"5",)"
                     R"("name":"\u202egpj.exe"})")}) {
        QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), junk));
        QVERIFY(broker.publish(topic + QStringLiteral("/call"), junk));
        QVERIFY(broker.publish(topic + QStringLiteral("/ack"), junk));
    }
    QTest::qWait(300);
    QVERIFY(kitchen.host.raised.isEmpty());
    QVERIFY(kitchen.host.callers.isEmpty());
    QVERIFY(modem.host.acks.isEmpty());
    // Only a real "on" raises; a caller that breaks the rule of the line never reaches it.
    QVERIFY(broker.publish(
        topic + QStringLiteral("/call"),
        R"({"id":"y","time":"2026-12-17T14:03:07+03:00","number":"5551234; reboot"})"));
    QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), "on"));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1; }));
    QVERIFY(waitFor([&] { return kitchen.host.programs.size() == 1; }));
    QCOMPARE(kitchen.host.programs, QStringList{QString()});
    QVERIFY(kitchen.host.callers.isEmpty());
}

void TestCallNetwork::onlyTheTwoCommandTopicsAreObeyed() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    QVERIFY(waitFor([&] { return modem.network.isConnected(); }));
    for (const char* payload : {"off", "ON", "toggle", "yes", "on\n"}) {
        QVERIFY(broker.publish(topic + QStringLiteral("/set"), payload));
    }
    // A stranger's word on the Korvanel's own state topics is no command.
    QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), "on"));
    QVERIFY(broker.publish(topic + QStringLiteral("/state"), "free"));
    QVERIFY(waitFor([&] { return modem.host.switches.size() == 2; }));
    QTest::qWait(200);
    QCOMPARE(modem.host.switches, QList({false, true}));
    QVERIFY(modem.host.raised.isEmpty());
    // A flood of switches: at most one every two seconds, and the last word counts.
    platform::MqttClient stranger;
    platform::MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = QStringLiteral("stranger");
    stranger.start(config);
    QVERIFY(waitFor([&] { return stranger.isConnected(); }));
    modem.host.switches.clear();
    for (int i = 0; i < 1000; ++i) {
        stranger.publish(topic + QStringLiteral("/set"), i % 2 ? "on" : "off", false);
    }
    QVERIFY(waitFor([&] { return !modem.host.switches.isEmpty(); }));
    QTest::qWait(2500);
    QVERIFY2(modem.host.switches.size() <= 2,
             qPrintable(QString::number(modem.host.switches.size())));
    QCOMPARE(modem.host.switches.last(), true);

    // An answer without a call (a home-automation button) answers the alarm that is up; one
    // for another call, or when no alarm is up, is too late.
    QVERIFY(broker.publish(topic + QStringLiteral("/ack"), R"({"host":"Home Assistant"})"));
    QTest::qWait(300);
    modem.network.localAlarmRaised(callFrom(QStringLiteral("5551234"), 1));
    QVERIFY(broker.publish(topic + QStringLiteral("/ack"),
                           R"({"host":"kitchen","call":"hall 2020-01-01T00:00:00.000Z"})"));
    QVERIFY(broker.publish(topic + QStringLiteral("/ack"), R"({"host":"Home Assistant"})"));
    QVERIFY(waitFor([&] { return !modem.host.acks.isEmpty(); }));
    QTest::qWait(200);
    QCOMPARE(modem.host.acks, QStringList{QStringLiteral("Home Assistant")});
}

void TestCallNetwork::aFloodRaisesRarely() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    platform::MqttClient stranger;
    platform::MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = QStringLiteral("stranger");
    stranger.start(config);
    QVERIFY(waitFor([&] { return kitchen.network.isConnected() && stranger.isConnected(); }));
    for (int i = 0; i < 200; ++i) {
        stranger.publish(topic + QStringLiteral("/alarm"), "on", false);
        stranger.publish(topic + QStringLiteral("/alarm"), "off", false);
    }
    QVERIFY(waitFor([&] { return kitchen.host.ended >= 1; }));
    QTest::qWait(2500);
    QVERIFY2(kitchen.host.raised.size() <= 2,
             qPrintable(QString::number(kitchen.host.raised.size())));
    QCOMPARE(kitchen.host.log.count(
                 QStringLiteral("5 MQTT: сигналы от korvanel/hall приходят слишком часто, лишние "
                                "пропущены")),
             1);
}

void TestCallNetwork::followersHearHowEachCallEnded() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    // A stale call left behind by a desk that went away is no call to record.
    QVERIFY(broker.publish(
        topic + QStringLiteral("/call"),
        R"({"id":"gone 2025-01-01T10:00:00.000+03:00","time":"2025-01-01T10:00:00+03:00",)"
        R"("number":"5550000","name":"","rings":3})",
        true));
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    test::ManualClock kitchenClock;
    kitchenClock.setWallTime(std::time(nullptr));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic), &kitchenClock);
    Peer study(QStringLiteral("study"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] {
        return modem.network.isConnected() && kitchen.network.isConnected() &&
               study.network.isConnected();
    }));
    const auto nextCall = [&] { kitchenClock.advance(std::chrono::seconds(3)); };
    const auto heard = [&](const QStringList& expected) {
        const bool ok = waitFor([&] { return kitchen.host.calls.size() >= expected.size(); });
        if (!ok || kitchen.host.calls != expected) {
            qWarning() << kitchen.host.calls;
        }
        return ok && kitchen.host.calls == expected;
    };

    // Answered on the kitchen's own alarm.
    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955551234"), 1));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1; }));
    modem.network.callUpdated(callFrom(QStringLiteral("84955551234"), 3));
    kitchen.network.acknowledgeFollowed();
    QVERIFY(waitFor([&] { return modem.host.acks == QStringList{QStringLiteral("kitchen")}; }));
    modem.network.localAlarmEnded(true, QStringLiteral("kitchen"));
    QVERIFY(heard({topic + QStringLiteral(" call hall new 84955551234 1"),
                   topic + QStringLiteral(" call hall 84955551234 3"),
                   topic + QStringLiteral(" answered here hall")}));
    // The study heard the same call answered elsewhere, by the kitchen.
    QVERIFY(waitFor([&] { return study.host.calls.size() == 3; }));
    QCOMPARE(study.host.calls.last(),
             topic + QStringLiteral(" answered elsewhere hall by kitchen"));

    // Answered at the hall itself, under the kitchen's host name: only the call the kitchen
    // answered is its own.
    kitchen.host.calls.clear();
    nextCall();
    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955550002"), 1));
    modem.network.localAlarmEnded(true, QStringLiteral("kitchen"));
    QVERIFY(heard({topic + QStringLiteral(" call hall new 84955550002 1"),
                   topic + QStringLiteral(" answered elsewhere hall by kitchen")}));

    // Answered at a telephone behind the hall's router: nobody answered its alarm.
    kitchen.host.calls.clear();
    nextCall();
    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955550003"), 1));
    modem.network.localAlarmEnded(false, QStringLiteral("hall"), true);
    QVERIFY(heard({topic + QStringLiteral(" call hall new 84955550003 1"),
                   topic + QStringLiteral(" answered elsewhere hall")}));

    // Missed, and blocked once its caller was known.
    kitchen.host.calls.clear();
    nextCall();
    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955550004"), 2));
    modem.network.localAlarmEnded(false, QStringLiteral("hall"));
    QVERIFY(heard({topic + QStringLiteral(" call hall new 84955550004 2"),
                   topic + QStringLiteral(" missed hall")}));
    kitchen.host.calls.clear();
    nextCall();
    CallMessage unknown;
    unknown.time = QDateTime::currentDateTime();
    modem.network.localAlarmRaised(unknown);
    modem.network.localCallBlocked(callFrom(QStringLiteral("84951234567"), 1));
    QVERIFY(heard(
        {topic + QStringLiteral(" call hall new 0"), topic + QStringLiteral(" blocked hall")}));
    // A call blocked before any alarm was never followed here.
    nextCall();
    modem.network.localCallBlocked(callFrom(QStringLiteral("84951234567"), 1));
    modem.network.setListening(true);
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state listening\n"));
    QCOMPARE(kitchen.host.calls.size(), 2);

    // Strangers' calls faster than a desk's alarms are not all recorded, and that is told.
    kitchen.host.calls.clear();
    nextCall();
    for (int i = 0; i < 50; ++i) {
        QVERIFY(broker.publish(topic + QStringLiteral("/event"),
                               QStringLiteral(R"({"event_type":"incoming","id":"fake %1",)"
                                              R"("time":"%2","number":"666%1","name":"X"})")
                                   .arg(i)
                                   .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                                   .toUtf8()));
    }
    QVERIFY(waitFor([&] {
        return kitchen.host.log.contains(
            QStringLiteral("5 MQTT: звонки от korvanel/hall приходят слишком часто, лишние не "
                           "записаны"));
    }));
    // A few in a row pass, as real calls may come close together; a desk tells one call at a
    // time, so each new one ends the one before it.
    QCOMPARE(kitchen.host.calls, QStringList({topic + QStringLiteral(" call fake new 6660 X 0"),
                                              topic + QStringLiteral(" unheard fake"),
                                              topic + QStringLiteral(" call fake new 6661 X 0"),
                                              topic + QStringLiteral(" unheard fake"),
                                              topic + QStringLiteral(" call fake new 6662 X 0")}));
}

void TestCallNetwork::aCallThatEndedOutOfAFollowersHearingIsOverUnheard() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    TcpGate hallsWay(broker.port());
    TcpGate kitchensWay(broker.port());
    Peer modem(QStringLiteral("hall"), settingsFor(hallsWay.port()));
    // Calls come faster here than a desk raises alarms: the kitchen's time lets them in.
    test::ManualClock kitchenClock;
    kitchenClock.setWallTime(std::time(nullptr));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(kitchensWay.port(), QString(), topic),
                 &kitchenClock);
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    // The hall's next call, on the kitchen's time a desk's alarm later.
    const auto raise = [&](const QString& number) {
        kitchenClock.advance(std::chrono::seconds(3));
        modem.network.localAlarmRaised(callFrom(number, 1));
    };
    const auto newCall = [&](const QString& number) {
        return topic + QStringLiteral(" call hall new ") + number + QStringLiteral(" 1");
    };
    const auto away = [&] {
        kitchensWay.setOpen(false);
        return waitFor([&] { return !kitchen.network.isConnected(); });
    };
    const auto heardLast = [&](const QString& expected) {
        return waitFor([&] { return kitchen.host.calls.endsWith(expected); });
    };

    // The kitchen is away from the bus as the call ends: the event saying how is lost, and
    // when it is back the broker's copy of the call says that it is over.
    raise(QStringLiteral("5551111"));
    QVERIFY(heardLast(newCall(QStringLiteral("5551111"))));
    QVERIFY(away());
    modem.network.localAlarmEnded(false, QString());
    QVERIFY(waitFor([&] { return modem.network.client().unansweredCount() == 0; }));
    kitchensWay.setOpen(true);
    QVERIFY(waitFor([&] { return kitchen.network.isConnected(); }, 30000));
    QVERIFY(heardLast(topic + QStringLiteral(" unheard hall")));

    // Away while one call ends and the next begins: the broker keeps only the newer one, which
    // says that the desk has gone on.
    kitchen.host.calls.clear();
    raise(QStringLiteral("5551112"));
    QVERIFY(heardLast(newCall(QStringLiteral("5551112"))));
    QVERIFY(away());
    modem.network.localAlarmEnded(false, QString());
    raise(QStringLiteral("5551113"));
    QVERIFY(waitFor([&] { return modem.network.client().unansweredCount() == 0; }));
    kitchensWay.setOpen(true);
    QVERIFY(waitFor([&] { return kitchen.network.isConnected(); }, 30000));
    QVERIFY(heardLast(newCall(QStringLiteral("5551113"))));
    QCOMPARE(kitchen.host.calls.mid(1), QStringList({topic + QStringLiteral(" unheard hall"),
                                                     newCall(QStringLiteral("5551113"))}));
    modem.network.localAlarmEnded(false, QString());
    QVERIFY(heardLast(topic + QStringLiteral(" missed hall")));

    // Back during a call that goes on: the broker's copy is no news of its end.
    kitchen.host.calls.clear();
    raise(QStringLiteral("5552222"));
    QVERIFY(heardLast(newCall(QStringLiteral("5552222"))));
    QVERIFY(away());
    kitchensWay.setOpen(true);
    const QString goesOn = topic + QStringLiteral(" call hall 5552222 1");
    QVERIFY(waitFor([&] { return kitchen.host.calls.count(goesOn) == 1; }, 30000));
    // Its own settings changed mid-call: the call goes on, it is not taken afresh.
    kitchen.network.configure(
        settingsFor(kitchensWay.port(), QStringLiteral("korvanel/kitchen2"), topic));
    QVERIFY(waitFor([&] { return kitchen.host.calls.count(goesOn) == 2; }, 30000));
    modem.network.callUpdated(callFrom(QStringLiteral("5552222"), 2));
    QVERIFY(heardLast(topic + QStringLiteral(" call hall 5552222 2")));
    // Heard live, its end is told as always.
    modem.network.localAlarmEnded(false, QString());
    QVERIFY(heardLast(topic + QStringLiteral(" missed hall")));
    QVERIFY(kitchen.host.calls.filter(QStringLiteral("unheard")).isEmpty());
    QCOMPARE(kitchen.host.calls.filter(QStringLiteral(" new ")).size(), 1);

    // Another desk followed from now on: the calls of the one before will not be told to end.
    kitchen.host.calls.clear();
    raise(QStringLiteral("5554444"));
    QVERIFY(heardLast(newCall(QStringLiteral("5554444"))));
    kitchen.network.configure(
        settingsFor(kitchensWay.port(), QString(), QStringLiteral("korvanel/study")));
    QVERIFY(heardLast(topic + QStringLiteral(" unheard hall")));
    kitchen.network.configure(settingsFor(kitchensWay.port(), QString(), topic));
    // Back to the hall during that call: taken as a call of its own (its row before is closed).
    QVERIFY(heardLast(newCall(QStringLiteral("5554444"))));
    modem.network.localAlarmEnded(false, QString());
    QVERIFY(heardLast(topic + QStringLiteral(" missed hall")));

    // The hall goes without a goodbye during a call: its will says so, and nothing of that
    // call will follow.
    kitchen.host.calls.clear();
    raise(QStringLiteral("5553333"));
    QVERIFY(heardLast(newCall(QStringLiteral("5553333"))));
    hallsWay.setOpen(false);
    QVERIFY(heardLast(topic + QStringLiteral(" unheard hall")));
}

void TestCallNetwork::brokerAwayAndBack() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    modem.network.setListening(true);
    modem.network.localAlarmRaised(callFrom(QStringLiteral("5551234"), 1));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1; }));

    broker.kill();
    QVERIFY(waitFor([&] { return !modem.network.isConnected(); }));
    QTest::qWait(500);
    // Lost once, whatever the number of tries meanwhile; not told as a broker never reached.
    QCOMPARE(modem.host.log.count(QStringLiteral("2 MQTT: соединение потеряно")), 1);
    QCOMPARE(modem.host.log.count(
                 QStringLiteral("2 MQTT: подключение к 127.0.0.1:%1").arg(broker.port())),
             2);
    QVERIFY(!modem.host.log.join(QLatin1Char('\n')).contains(QStringLiteral("недоступен")));
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); },
                    5000));
    // The broker forgot everything; what is true now is published again, and the follower
    // does not raise a second alarm for the alarm it already shows.
    const QByteArray retained = broker.subscribeOnce(topic + QStringLiteral("/+"), 3);
    QVERIFY2(retained.contains("korvanel/hall/state listening\n"), retained.constData());
    QVERIFY(retained.contains("korvanel/hall/alarm on\n"));
    QVERIFY(retained.contains("korvanel/hall/call {"));
    QTest::qWait(200);
    QCOMPARE(kitchen.host.raised.size(), 1);
    QCOMPARE(modem.host.log.count(QStringLiteral("2 MQTT: соединение установлено")), 2);
}

void TestCallNetwork::followersResyncAndNothingIsLostAcrossRestarts() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    // The computer with the modem reaches the broker through a gate, so that the others are
    // back before it.
    TcpGate hallsWay(broker.port());
    Peer modem(QStringLiteral("hall"), settingsFor(hallsWay.port()));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    platform::MqttClient automation;
    automation.setReconnectDelays(50, 100);
    automation.subscribe(topic + QStringLiteral("/event"));
    automation.subscribe(QStringLiteral("probe"));
    QStringList events;
    bool probed = false;
    connect(&automation, &platform::MqttClient::messageReceived, this,
            [&](const QString& on, const QByteArray& payload) {
                const QJsonObject event = QJsonDocument::fromJson(payload).object();
                if (on == QStringLiteral("probe")) {
                    probed = true;
                    return;
                }
                events.append(event.value(QStringLiteral("event_type")).toString() +
                              QLatin1Char(' ') + event.value(QStringLiteral("number")).toString());
            });
    platform::MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = QStringLiteral("automation");
    automation.start(config);
    QVERIFY(waitFor([&] {
        return modem.network.isConnected() && kitchen.network.isConnected() &&
               automation.isConnected();
    }));
    const auto restartWithHallLast = [&] {
        QVERIFY(broker.restart());
        probed = false;
        QVERIFY(waitFor([&] {
            broker.publish(QStringLiteral("probe"), "?");
            return probed && kitchen.network.isConnected();
        }));
        hallsWay.setOpen(true);
        QVERIFY(waitFor([&] { return modem.network.isConnected(); }));
    };

    modem.network.localAlarmRaised(callFrom(QStringLiteral("5551111"), 1));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1 && kitchen.host.held; }));
    QCOMPARE(kitchen.host.callers.last().number, QStringLiteral("5551111"));
    // What the broker has not answered when it goes is sent again (at least once): the test
    // lets it answer first, so that each event is counted once.
    const auto answered = [&] {
        QVERIFY(waitFor([&] { return modem.network.client().unansweredCount() == 0; }));
    };
    answered();

    // Mid-call the broker goes; meanwhile the call ends unanswered and the next one rings.
    broker.kill();
    hallsWay.setOpen(false);
    QVERIFY(
        waitFor([&] { return !modem.network.isConnected() && !kitchen.network.isConnected(); }));
    // The follower no longer hears the followed alarm: its own countdown is the safety.
    QVERIFY(!kitchen.host.held);
    modem.network.localAlarmEnded(false, QString());
    modem.network.localAlarmRaised(callFrom(QStringLiteral("5552222"), 1));
    restartWithHallLast();
    // The follower takes the new call afresh: the old alarm ends, the new one rings with its
    // own caller.
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 2; }));
    QCOMPARE(kitchen.host.ended, 1);
    QCOMPARE(kitchen.host.callers.last().number, QStringLiteral("5552222"));
    QVERIFY(kitchen.host.held);
    // Every event of the outage reached the bus, in order.
    QVERIFY(waitFor([&] { return events.size() == 3; }));
    QCOMPARE(events,
             QStringList({QStringLiteral("incoming 5551111"), QStringLiteral("missed 5551111"),
                          QStringLiteral("incoming 5552222")}));

    // Again, and the same call still rings: not raised twice.
    answered();
    broker.kill();
    hallsWay.setOpen(false);
    QVERIFY(waitFor([&] { return !kitchen.network.isConnected() && !kitchen.host.held; }));
    restartWithHallLast();
    QVERIFY(waitFor([&] { return kitchen.host.held; }));
    QCOMPARE(kitchen.host.raised.size(), 2);
    QCOMPARE(kitchen.host.ended, 1);

    // Again, and it was answered at the hall meanwhile: it ends here too.
    answered();
    broker.kill();
    hallsWay.setOpen(false);
    QVERIFY(
        waitFor([&] { return !kitchen.network.isConnected() && !modem.network.isConnected(); }));
    modem.network.localAlarmEnded(true, QStringLiteral("hall"));
    restartWithHallLast();
    QVERIFY(waitFor([&] { return kitchen.host.ended == 2; }));
    QVERIFY(!kitchen.host.held);
    QVERIFY(waitFor([&] { return events.size() == 4; }));
    QCOMPARE(events.last(), QStringLiteral("answered 5552222"));
    QCOMPARE(kitchen.host.raised.size(), 2);
    QVERIFY(!modem.host.log.join(QLatin1Char('\n')).contains(QStringLiteral("отброшены")));
}

void TestCallNetwork::aFollowersAlarmLastsAsLongAsTheFollowedOne() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    TcpGate hallsWay(broker.port());
    Peer modem(QStringLiteral("hall"), settingsFor(hallsWay.port()));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    modem.network.setListening(true);
    modem.network.localAlarmRaised(callFrom(QStringLiteral("5551234"), 1));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1 && kitchen.host.held; }));
    // The rings counted on the bus do not let it go.
    for (int ring = 2; ring <= 4; ++ring) {
        modem.network.callUpdated(callFrom(QStringLiteral("5551234"), ring));
    }
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/call"), 1).contains("\"rings\":4");
    }));
    QVERIFY(kitchen.host.held);
    // The computer with the modem falls silent without a goodbye: its last will lets ours go,
    // while the bus itself is still there.
    hallsWay.setOpen(false);
    QVERIFY(waitFor([&] { return !kitchen.host.held; }, 20000));
    QCOMPARE(kitchen.host.ended, 0);
    QVERIFY(kitchen.network.isConnected());
    // It comes back with its alarm still up: held again, not raised again.
    hallsWay.setOpen(true);
    QVERIFY(waitFor([&] { return kitchen.host.held; }));
    QCOMPARE(kitchen.host.raised.size(), 1);
    // It ends: ours ends with it.
    modem.network.localAlarmEnded(false, QString());
    QVERIFY(waitFor([&] { return kitchen.host.ended == 1; }));
    QVERIFY(!kitchen.host.held);
}

void TestCallNetwork::unreachableFromTheStartIsToldOnce() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    broker.kill();
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    QSignalSpy tries(&modem.network.client(), &platform::MqttClient::connecting);
    QVERIFY(waitFor([&] { return tries.count() >= 4; }));
    const QString line =
        QStringLiteral("5 MQTT: брокер недоступен: 127.0.0.1:%1").arg(broker.port());
    QCOMPARE(modem.host.log.count(line), 1);
    QCOMPARE(modem.host.log.count(
                 QStringLiteral("2 MQTT: подключение к 127.0.0.1:%1").arg(broker.port())),
             1);
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return modem.network.isConnected(); }));
    QCOMPARE(modem.host.log.last(), QStringLiteral("2 MQTT: соединение установлено"));
}

void TestCallNetwork::flappingBrokerIsToldOncePerSeries() {
    // Accepts, then talks garbage: a series of short connections.
    MqttImpostor broker([](int) { return QByteArray("\x20\x03\x00\x00\x00\x00\x00garbage", 14); });
    Peer modem(QStringLiteral("hall"), settingsFor(broker.port()));
    modem.network.client().setReconnectDelays(20, 40);
    QSignalSpy losses(&modem.network.client(), &platform::MqttClient::connectionLost);
    QVERIFY(waitFor([&] { return losses.count() >= 6; }));
    QCOMPARE(modem.host.log.count(QStringLiteral("2 MQTT: соединение потеряно")), 1);
    QVERIFY(modem.host.log.count(QStringLiteral("2 MQTT: соединение установлено")) <= 2);
    QVERIFY(modem.host.log.size() <= 6);
}

void TestCallNetwork::answerGivenWhileTheBrokerIsAwayArrivesLater() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Peer modem(QStringLiteral("hall"), settingsFor(broker));
    Peer kitchen(QStringLiteral("kitchen"), settingsFor(broker, topic));
    Peer study(QStringLiteral("study"), settingsFor(broker, topic));
    QVERIFY(waitFor([&] {
        return modem.network.isConnected() && kitchen.network.isConnected() &&
               study.network.isConnected();
    }));
    modem.network.localAlarmRaised(callFrom(QStringLiteral("5551234"), 1));
    QVERIFY(
        waitFor([&] { return kitchen.host.raised.size() == 1 && study.host.raised.size() == 1; }));

    broker.kill();
    QVERIFY(waitFor([&] { return !kitchen.network.isConnected(); }));
    kitchen.network.acknowledgeFollowed();
    QVERIFY(kitchen.network.answerPending());
    QTest::qWait(300);
    QVERIFY(broker.restart());
    // The answer goes out once the followed alarm is heard to be still up.
    QVERIFY(waitFor([&] { return modem.host.acks.size() == 1; }));
    QCOMPARE(modem.host.acks, QStringList{QStringLiteral("kitchen")});
    QVERIFY(waitFor([&] { return !kitchen.network.answerPending(); }));
    modem.network.localAlarmEnded(true, QStringLiteral("kitchen"));
    QVERIFY(waitFor([&] { return study.host.ended == 1; }));
}

void TestCallNetwork::answerTheBrokerRefusesIsTold() {
    MqttBroker::Options options;
    options.user = QStringLiteral("admin");
    options.password = QStringLiteral("admin");
    options.otherUsers = {{QStringLiteral("hall"), QStringLiteral("h")},
                          {QStringLiteral("kitchen"), QStringLiteral("k")}};
    // The kitchen may read the hall's topics but not answer there.
    options.acl = {QStringLiteral("user admin"),
                   QStringLiteral("topic readwrite #"),
                   QStringLiteral("user hall"),
                   QStringLiteral("topic readwrite korvanel/hall/#"),
                   QStringLiteral("topic write homeassistant/#"),
                   QStringLiteral("user kitchen"),
                   QStringLiteral("topic readwrite korvanel/kitchen/#"),
                   QStringLiteral("topic write homeassistant/#"),
                   QStringLiteral("topic read korvanel/hall/#")};
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    NetworkSettings hallSettings = settingsFor(broker);
    hallSettings.User = QStringLiteral("hall");
    hallSettings.Password = QStringLiteral("h");
    NetworkSettings kitchenSettings = settingsFor(broker, topic);
    kitchenSettings.User = QStringLiteral("kitchen");
    kitchenSettings.Password = QStringLiteral("k");
    Peer modem(QStringLiteral("hall"), hallSettings);
    Peer kitchen(QStringLiteral("kitchen"), kitchenSettings);
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); }));
    for (int call = 0; call < 2; ++call) {
        modem.network.localAlarmRaised(callFrom(QStringLiteral("5551234"), 1));
        QVERIFY(waitFor([&] { return kitchen.host.raised.size() == call + 1; }));
        kitchen.network.acknowledgeFollowed();
        QVERIFY(waitFor([&] { return !kitchen.network.answerPending(); }));
        modem.network.localAlarmEnded(false, QString());
        QVERIFY(waitFor([&] { return kitchen.host.ended == call + 1; }));
        QTest::qWait(2100);
    }
    QVERIFY(modem.host.acks.isEmpty());
    // Told once, however often it happens.
    QCOMPARE(kitchen.host.log.count(
                 QStringLiteral("5 MQTT: брокер не разрешил публикацию в korvanel/hall/ack")),
             1);
    QVERIFY(!modem.host.log.join(QLatin1Char('\n')).contains(QStringLiteral("не разрешил")));
}

void TestCallNetwork::refusedCredentialsAreToldOnce() {
    MqttBroker::Options options;
    options.user = QStringLiteral("korvanel");
    options.password = QStringLiteral("right");
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    NetworkSettings settings = settingsFor(broker);
    settings.User = options.user;
    settings.Password = QStringLiteral("wrong-secret");
    Peer peer(QStringLiteral("hall"), settings);
    QSignalSpy tries(&peer.network.client(), &platform::MqttClient::connecting);
    QVERIFY(waitFor([&] { return tries.count() >= 3; }));
    QCOMPARE(
        peer.host.log.count(QStringLiteral("5 MQTT: брокер не принял имя пользователя или пароль")),
        1);
    // The password is never told.
    QVERIFY(!peer.host.log.join(QLatin1Char('\n')).contains(QStringLiteral("wrong-secret")));
    settings.Password = options.password;
    peer.network.configure(settings);
    QVERIFY(waitFor([&] { return peer.network.isConnected(); }));
}

void TestCallNetwork::twoKorvanelsOfOneHostKeepTheirOwnEntities() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    Peer first(QStringLiteral("desk"), settingsFor(broker.port(), QStringLiteral("korvanel/desk")));
    Peer second(QStringLiteral("desk"),
                settingsFor(broker.port(), QStringLiteral("korvanel/desk-fax")));
    QVERIFY(waitFor([&] { return first.network.isConnected() && second.network.isConnected(); }));
    const QByteArray discovery = broker.subscribeOnce(QStringLiteral("homeassistant/#"), 14);
    QSet<QByteArray> topics;
    QSet<QString> ids;
    for (const QByteArray& line : discovery.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype blank = line.indexOf(' ');
        topics.insert(line.left(blank));
        ids.insert(QJsonDocument::fromJson(line.mid(blank + 1))
                       .object()
                       .value(QStringLiteral("unique_id"))
                       .toString());
    }
    QCOMPARE(topics.size(), 14);
    QCOMPARE(ids.size(), 14);
}

QTEST_GUILESS_MAIN(TestCallNetwork)
#include "tst_callnetwork.moc"
