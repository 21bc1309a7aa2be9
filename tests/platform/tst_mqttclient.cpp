// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT client against a real broker on the loopback: anonymous, with a password and TLS,
// away, and coming back.
#include "mqttbroker.h"
#include "platform/mqttclient.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace korvanel;
using korvanel::platform::MqttClient;
using korvanel::platform::MqttConfig;
using korvanel::test::MqttBroker;
using korvanel::test::waitFor;

Q_DECLARE_METATYPE(korvanel::platform::MqttClient::Problem)

namespace {

MqttConfig configFor(const MqttBroker& broker, const QString& clientId) {
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = clientId;
    return config;
}

QList<MqttClient::Problem> problemsOf(const QSignalSpy& spy) {
    QList<MqttClient::Problem> problems;
    for (const QList<QVariant>& arguments : spy) {
        problems.append(arguments.at(0).value<MqttClient::Problem>());
    }
    return problems;
}

}  // namespace

class TestMqttClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void publishesSubscribesAndLeavesItsWill();
    void missingBrokerNeverBlocksAndIsTriedAgainSlower();
    void brokerThatComesBackIsJoinedAgain();
    void passwordAndTls();
};

void TestMqttClient::initTestCase() {
    qRegisterMetaType<MqttClient::Problem>();
}

void TestMqttClient::publishesSubscribesAndLeavesItsWill() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    MqttClient listener;
    listener.subscribe(QStringLiteral("house/#"));
    QSignalSpy received(&listener, &MqttClient::messageReceived);
    listener.start(configFor(broker, QStringLiteral("listener")));
    QVERIFY(waitFor([&] { return listener.isConnected(); }));

    auto speaker = std::make_unique<MqttClient>();
    MqttConfig config = configFor(broker, QStringLiteral("speaker"));
    config.willTopic = QStringLiteral("house/state");
    config.willPayload = "offline";
    speaker->start(config);
    QVERIFY(waitFor([&] { return speaker->isConnected(); }));
    QVERIFY(speaker->publish(QStringLiteral("house/state"), "listening", true));
    QVERIFY(waitFor([&] { return received.count() == 1; }));
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("house/state"));
    QCOMPARE(received.at(0).at(1).toByteArray(), QByteArray("listening"));
    // Retained: a later subscriber gets it too.
    QCOMPARE(broker.subscribeOnce(QStringLiteral("house/state"), 1),
             QByteArray("house/state listening\n"));
    // A large payload comes through whole.
    const QByteArray large(300000, 'x');
    QVERIFY(speaker->publish(QStringLiteral("house/large"), large, false));
    QVERIFY(waitFor([&] { return received.count() == 2; }));
    QCOMPARE(received.at(1).at(1).toByteArray(), large);

    // A goodbye keeps the will back; going away without one lets the broker say it.
    speaker->stop();
    QTest::qWait(200);
    QCOMPARE(received.count(), 2);
    speaker->start(config);
    QVERIFY(waitFor([&] { return speaker->isConnected(); }));
    speaker.reset();
    QTest::qWait(200);
    QCOMPARE(received.count(), 2);
}

void TestMqttClient::missingBrokerNeverBlocksAndIsTriedAgainSlower() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const int port = broker.port();
    broker.kill();

    MqttClient client;
    client.setReconnectDelays(50, 400);
    QSignalSpy problems(&client, &MqttClient::problem);
    QSignalSpy tries(&client, &MqttClient::connecting);
    MqttConfig config = configFor(broker, QStringLiteral("patient"));
    config.port = port;
    QElapsedTimer timer;
    timer.start();
    client.start(config);
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(waitFor([&] { return tries.count() >= 5; }));
    QVERIFY(!client.isConnected());
    // The delay grows to its bound, and the same trouble is told once.
    QCOMPARE(client.nextReconnectDelayMs(), 400);
    QCOMPARE(problemsOf(problems), QList{MqttClient::Problem::Unreachable});

    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return client.isConnected(); }, 3000));
    QCOMPARE(client.nextReconnectDelayMs(), 50);
}

void TestMqttClient::brokerThatComesBackIsJoinedAgain() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    MqttClient client;
    client.setReconnectDelays(50, 200);
    client.subscribe(QStringLiteral("again/#"));
    QSignalSpy connects(&client, &MqttClient::connected);
    QSignalSpy losses(&client, &MqttClient::connectionLost);
    QSignalSpy received(&client, &MqttClient::messageReceived);
    client.start(configFor(broker, QStringLiteral("again")));
    QVERIFY(waitFor([&] { return client.isConnected(); }));

    broker.kill();
    QVERIFY(waitFor([&] { return losses.count() == 1; }));
    QVERIFY(!client.isConnected());
    QTest::qWait(300);
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return connects.count() == 2; }, 3000));
    // The subscriptions came back with the connection.
    QVERIFY(broker.publish(QStringLiteral("again/x"), "1"));
    QVERIFY(waitFor([&] { return received.count() == 1; }));
    QCOMPARE(losses.count(), 1);
}

void TestMqttClient::passwordAndTls() {
    MqttBroker::Options options;
    options.tls = true;
    options.user = QStringLiteral("korvanel");
    options.password = QStringLiteral("s3cret pass");
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));

    struct Case {
        const char* name;
        QString password;
        QString caFile;
        MqttClient::Problem problem;
    };
    const Case cases[] = {
        {"wrong password", QStringLiteral("guess"), broker.caFile(),
         MqttClient::Problem::Credentials},
        {"unknown authority", options.password, broker.otherCaFile(), MqttClient::Problem::Tls},
        {"right", options.password, broker.caFile(), MqttClient::Problem::None},
    };
    for (const Case& c : cases) {
        MqttClient client;
        client.setReconnectDelays(50, 100);
        QSignalSpy problems(&client, &MqttClient::problem);
        QSignalSpy tries(&client, &MqttClient::connecting);
        MqttConfig config = configFor(broker, QString::fromLatin1(c.name));
        config.user = options.user;
        config.password = c.password;
        config.tls = true;
        config.caFile = c.caFile;
        client.start(config);
        if (c.problem == MqttClient::Problem::None) {
            QVERIFY2(waitFor([&] { return client.isConnected(); }), c.name);
            QVERIFY(problems.isEmpty());
            continue;
        }
        // Told once, however often it is tried.
        QVERIFY2(waitFor([&] { return tries.count() >= 4; }), c.name);
        QVERIFY(!client.isConnected());
        QCOMPARE(problemsOf(problems), QList{c.problem});
    }
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "tst_mqttclient.moc"
