// SPDX-License-Identifier: GPL-3.0-or-later
// Korvanels on one real broker: the computer with the modem, and computers following it.
#include "mqttbroker.h"
#include "network/callnetwork.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvanel;
using korvanel::monitor::CallerInfo;
using korvanel::network::CallMessage;
using korvanel::network::CallNetwork;
using korvanel::network::NetworkSettings;
using korvanel::test::MqttBroker;
using korvanel::test::waitFor;

namespace {

class RecordingHost : public network::NetworkHost {
public:
    void WriteLog(const QString& text, int level) override {
        log.append(QString::number(level) + QLatin1Char(' ') + text);
    }
    void raiseFollowedAlarm(const QString& topic) override { raised.append(topic); }
    void endFollowedAlarm() override { ++ended; }
    void showFollowedCaller(const CallerInfo& caller) override { callers.append(caller); }
    void acknowledgedRemotely(const QString& host) override { acks.append(host); }

    QStringList log;
    QStringList raised;
    int ended = 0;
    QList<CallerInfo> callers;
    QStringList acks;
};

// One Korvanel's network side with its host.
struct Peer {
    Peer(const QString& hostName, const NetworkSettings& settings) : network(host, hostName) {
        network.client().setReconnectDelays(50, 200);
        network.configure(settings);
    }
    RecordingHost host;
    CallNetwork network;
};

NetworkSettings settingsFor(const MqttBroker& broker, const QString& follow = {}) {
    NetworkSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = broker.port();
    settings.Follow = follow;
    return settings;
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
    void foreignMessagesChangeNothing();
    void brokerAwayAndBack();
    void refusedCredentialsAreToldOnce();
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
    modem.network.setListening(true);
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state listening\n"));

    modem.network.localAlarmRaised(callFrom(QStringLiteral("84955551234"), 1));
    QVERIFY(
        waitFor([&] { return kitchen.host.raised.size() == 1 && study.host.raised.size() == 1; }));
    QCOMPARE(kitchen.host.raised, QStringList{topic});
    QVERIFY(waitFor([&] { return !kitchen.host.callers.isEmpty(); }));
    QCOMPARE(kitchen.host.callers.last().number, QStringLiteral("84955551234"));
    // The caller completes later: shown again, nothing raised again.
    modem.network.callUpdated(callFrom(QStringLiteral("84955551234"), 2));
    QVERIFY(waitFor([&] { return kitchen.host.callers.size() == 2; }));
    QCOMPARE(kitchen.host.raised.size(), 1);
    const QByteArray retained = broker.subscribeOnce(topic + QStringLiteral("/#"), 5);
    QVERIFY2(retained.contains("korvanel/hall/alarm on\n"), retained.constData());
    QVERIFY(retained.contains("korvanel/hall/call {"));
    QVERIFY(retained.contains("\"number\":\"84955551234\""));

    // The kitchen answers: the computer with the modem hears who.
    QVERIFY(kitchen.network.followedAlarmOn());
    kitchen.network.acknowledgeFollowed();
    QVERIFY(waitFor([&] { return modem.host.acks.size() == 1; }));
    QCOMPARE(modem.host.acks, QStringList{QStringLiteral("kitchen")});
    // Its alarm ends as answered: every follower's ends.
    modem.network.localAlarmEnded(true, QStringLiteral("kitchen"));
    QVERIFY(waitFor([&] { return kitchen.host.ended == 1 && study.host.ended == 1; }));
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/alarm"), 1),
             QByteArray("korvanel/hall/alarm off\n"));
    // A follower whose alarm is over has nothing to answer.
    study.network.acknowledgeFollowed();
    QTest::qWait(200);
    QCOMPARE(modem.host.acks.size(), 1);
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
         {QByteArray("\x00\xff", 2), QByteArray("[]"), QByteArray(R"({"host":5})"), megabyte}) {
        QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), junk));
        QVERIFY(broker.publish(topic + QStringLiteral("/call"), junk));
        QVERIFY(broker.publish(topic + QStringLiteral("/ack"), junk));
    }
    QTest::qWait(300);
    QVERIFY(kitchen.host.raised.isEmpty());
    QVERIFY(kitchen.host.callers.isEmpty());
    QVERIFY(modem.host.acks.isEmpty());
    // Only a real "on" raises.
    QVERIFY(broker.publish(topic + QStringLiteral("/alarm"), "on"));
    QVERIFY(waitFor([&] { return kitchen.host.raised.size() == 1; }));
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
    // Lost once, whatever the number of tries meanwhile.
    QCOMPARE(modem.host.log.count(QStringLiteral("2 MQTT: соединение потеряно")), 1);
    QCOMPARE(modem.host.log.count(
                 QStringLiteral("2 MQTT: подключение к 127.0.0.1:%1").arg(broker.port())),
             2);
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return modem.network.isConnected() && kitchen.network.isConnected(); },
                    5000));
    // The broker forgot everything; what is true now is published again, and the follower
    // does not raise a second alarm for the alarm it already shows.
    const QByteArray retained = broker.subscribeOnce(topic + QStringLiteral("/+"), 2);
    QVERIFY2(retained.contains("korvanel/hall/state listening\n"), retained.constData());
    QVERIFY(retained.contains("korvanel/hall/alarm on\n"));
    QTest::qWait(200);
    QCOMPARE(kitchen.host.raised.size(), 1);
    QCOMPARE(modem.host.log.count(QStringLiteral("2 MQTT: соединение установлено")), 2);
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

QTEST_GUILESS_MAIN(TestCallNetwork)
#include "tst_callnetwork.moc"
