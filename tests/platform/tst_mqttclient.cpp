// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT client against a real broker on the loopback: anonymous, with a password, an access
// control list and TLS, away, and coming back; and against two small impostors on a socket: a
// broker of MQTT 3.1.1 only, and one that answers and then talks garbage.
#include "mqttbroker.h"
#include "mqttimpostor.h"
#include "platform/mqttclient.h"
#include "tcpgate.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace korvanel;
using korvanel::platform::MqttClient;
using korvanel::platform::MqttConfig;
using korvanel::test::MqttBroker;
using korvanel::test::MqttImpostor;
using korvanel::test::TcpGate;
using korvanel::test::waitFor;

// Lets QVariant hold a Problem, so spies can record it and problemsOf can read it back with
// value<>().
Q_DECLARE_METATYPE(korvanel::platform::MqttClient::Problem)

namespace {

// A plain connection to the loopback broker: no TLS, no user and no will unless a test sets them.
MqttConfig configFor(const MqttBroker& broker, const QString& clientId) {
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = clientId;
    return config;
}

// The first argument of each problem emission, in order. Tests compare it with a single-element
// list to prove a trouble was told only once.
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
    void postedWhileAwayIsSentInOrderOnceBack();
    void passwordAndTls();
    void tlsBrokerThatComesBackIsNoTlsTrouble();
    void tlsFailuresAreNamed();
    void tlsNeverSpeaksPlainly();
    void silentBrokerIsGivenUpOn();
    void authorityFileIsCheckedBeforeConnecting_data();
    void authorityFileIsCheckedBeforeConnecting();
    void refusedPublishIsTold();
    void olderBrokerIsSpokenToInItsOwnVersion();
    void garbageAfterAcceptingDoesNotResetTheDelay();
};

void TestMqttClient::initTestCase() {
    qRegisterMetaType<MqttClient::Problem>();
}

void TestMqttClient::publishesSubscribesAndLeavesItsWill() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    MqttClient listener;
    // Subscribed before start, and in effect once connected.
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
    // Heard as it was published, not from the broker's store.
    QCOMPARE(received.at(0).at(2).toBool(), false);
    // Retained: a later subscriber gets it too, marked as kept.
    QCOMPARE(broker.subscribeOnce(QStringLiteral("house/state"), 1),
             QByteArray("house/state listening\n"));
    {
        MqttClient late;
        late.subscribe(QStringLiteral("house/state"));
        QSignalSpy kept(&late, &MqttClient::messageReceived);
        late.start(configFor(broker, QStringLiteral("late")));
        QVERIFY(waitFor([&] { return kept.count() == 1; }));
        QCOMPARE(kept.at(0).at(1).toByteArray(), QByteArray("listening"));
        // The late subscriber gets the stored copy, flagged as retained.
        QCOMPARE(kept.at(0).at(2).toBool(), true);
    }
    // A large payload comes through whole.
    const QByteArray large(300000, 'x');
    QVERIFY(speaker->publish(QStringLiteral("house/large"), large, false));
    QVERIFY(waitFor([&] { return received.count() == 2; }));
    QCOMPARE(received.at(1).at(1).toByteArray(), large);

    // A goodbye keeps the will back; going away without one lets the broker say it. The
    // goodbye is a clean one even right after a publication the broker has not answered yet,
    // and that publication arrives.
    QVERIFY(speaker->publish(QStringLiteral("house/state"), "free", true));
    // Its answer comes while the program is busy, and waits unread.
    QThread::msleep(100);
    // The test expects the exact line with its period and newline, the broker's wording for a
    // clean goodbye.
    QVERIFY(speaker->publish(QStringLiteral("house/state"), "offline", true));
    speaker->stop();
    QVERIFY(waitFor([&] { return broker.log().contains("Client speaker disconnected"); }));
    QVERIFY2(broker.log().contains("Client speaker disconnected.\n"),
             broker.log().right(300).constData());
    // There are four messages: "listening", the large one, "free" and "offline". The last is the
    // published state, not the will.
    QVERIFY(waitFor([&] { return received.count() == 4; }));
    QCOMPARE(received.at(3).at(1).toByteArray(), QByteArray("offline"));
    QTest::qWait(200);
    // After the goodbye no will arrives, so the count stays at four.
    QCOMPARE(received.count(), 4);
    speaker->start(config);
    QVERIFY(waitFor([&] { return speaker->isConnected(); }));
    // Destroying the connected client does not bring the will within 200 ms either.
    speaker.reset();
    QTest::qWait(200);
    QCOMPARE(received.count(), 4);
}

void TestMqttClient::missingBrokerNeverBlocksAndIsTriedAgainSlower() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const int port = broker.port();
    // Killing the broker leaves nothing listening on its port, so each try is refused.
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
    // Far below any connect time-out, also on a busy machine.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(waitFor([&] { return tries.count() >= 5; }));
    QVERIFY(!client.isConnected());
    // The delay grows to its bound, and the same trouble is told once.
    QCOMPARE(client.nextReconnectDelayMs(), 400);
    QCOMPARE(problemsOf(problems), QList{MqttClient::Problem::Unreachable});

    client.setStableAfter(300);
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return client.isConnected(); }));
    // The delays start from the first again only once the connection has stayed up.
    QCOMPARE(client.nextReconnectDelayMs(), 400);
    QVERIFY(waitFor([&] { return client.nextReconnectDelayMs() == 50; }));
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
    // During 300 ms away, several tries fail while the delay stays at most 200 ms.
    QTest::qWait(300);
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return connects.count() == 2; }));
    // The subscriptions came back with the connection.
    QVERIFY(broker.publish(QStringLiteral("again/x"), "1"));
    QVERIFY(waitFor([&] { return received.count() == 1; }));
    // The outage counted as one loss, however many tries failed.
    QCOMPARE(losses.count(), 1);
}

void TestMqttClient::postedWhileAwayIsSentInOrderOnceBack() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    // The listener reaches the broker directly; the speaker only through the gate, so that
    // the listener is back first.
    TcpGate gate(broker.port());
    MqttClient listener;
    listener.setReconnectDelays(50, 100);
    listener.subscribe(QStringLiteral("events/#"));
    QSignalSpy received(&listener, &MqttClient::messageReceived);
    listener.start(configFor(broker, QStringLiteral("listener")));
    MqttClient speaker;
    speaker.setReconnectDelays(50, 100);
    QSignalSpy dropped(&speaker, &MqttClient::keptDropped);
    MqttConfig config = configFor(broker, QStringLiteral("speaker"));
    config.port = gate.port();
    speaker.start(config);
    QVERIFY(waitFor([&] { return listener.isConnected() && speaker.isConnected(); }));

    QSignalSpy delivered(&speaker, &MqttClient::delivered);
    speaker.post(QStringLiteral("events/a"), "before");
    QVERIFY(waitFor([&] { return received.count() == 1 && delivered.count() == 1; }));
    broker.kill();
    gate.setOpen(false);
    // Handed over before the loss is noticed: the library's to send again.
    speaker.post(QStringLiteral("events/a"), "as it died");
    QVERIFY(waitFor([&] { return !speaker.isConnected(); }));
    // More than are kept: the oldest go, told once.
    for (int i = 0; i < MqttClient::kMaxKept + 50; ++i) {
        speaker.post(QStringLiteral("events/b"), QByteArray::number(i));
    }
    QCOMPARE(speaker.keptCount(), MqttClient::kMaxKept);
    QCOMPARE(dropped.count(), 1);
    // A retained state is the owner's to tell again on connection.
    QVERIFY(!speaker.publish(QStringLiteral("events/state"), "on", true));

    QVERIFY(broker.restart());
    // The listener's subscription is in before the speaker can reach the broker.
    QVERIFY(waitFor([&] {
        broker.publish(QStringLiteral("events/probe"), "?");
        return !received.isEmpty() && received.last().at(0).toString() == "events/probe";
    }));
    gate.setOpen(true);
    QStringList payloads;
    QVERIFY(waitFor(
        [&] {
            payloads.clear();
            for (const QList<QVariant>& message : std::as_const(received)) {
                if (message.at(0).toString() != QStringLiteral("events/probe")) {
                    payloads.append(QString::fromUtf8(message.at(1).toByteArray()));
                }
            }
            // Probes are left out, so the list holds only the speaker's payloads.
            return payloads.size() >= 2 + MqttClient::kMaxKept;
        },
        20000));
    // Expected order: the two early messages, then 50 to N+49.
    QStringList expected{QStringLiteral("before"), QStringLiteral("as it died")};
    for (int i = 50; i < MqttClient::kMaxKept + 50; ++i) {
        expected.append(QString::number(i));
    }
    QCOMPARE(payloads, expected);
    // Everything kept has been sent.
    QCOMPARE(speaker.keptCount(), 0);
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
    // Each case gets a fresh client, whose problem is expected once, or not at all for the right
    // settings.
    const Case cases[] = {
        {"wrong password", QStringLiteral("guess"), broker.caFile(),
         MqttClient::Problem::Credentials},
        {"unknown authority", options.password, broker.otherCaFile(),
         MqttClient::Problem::TlsNotTrusted},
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

void TestMqttClient::tlsBrokerThatComesBackIsNoTlsTrouble() {
    MqttBroker::Options options;
    options.tls = true;
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    MqttClient client;
    client.setReconnectDelays(100, 400);
    QSignalSpy problems(&client, &MqttClient::problem);
    QSignalSpy tries(&client, &MqttClient::connecting);
    MqttConfig config = configFor(broker, QStringLiteral("returning"));
    config.tls = true;
    config.caFile = broker.caFile();
    client.start(config);
    QVERIFY(waitFor([&] { return client.isConnected(); }));
    broker.kill();
    // Refused while it is away: that is no trouble with TLS.
    QVERIFY(waitFor([&] { return tries.count() >= 4; }));
    QVERIFY(broker.restart());
    QVERIFY(waitFor([&] { return client.isConnected(); }));
    QVERIFY(problems.isEmpty());
}

void TestMqttClient::tlsFailuresAreNamed() {
    MqttBroker::Options elsewhere;
    elsewhere.tls = true;
    // The certificate names only broker.invalid, which does not match 127.0.0.1.
    elsewhere.certificateNames = QStringLiteral("DNS:broker.invalid");
    MqttBroker::Options expired;
    expired.tls = true;
    expired.expiredCertificate = true;
    MqttBroker::Options trusted;
    trusted.tls = true;
    // All four brokers start before the loop. `good` is only there for its CA file, used with the
    // plain broker.
    const MqttBroker misnamed(elsewhere);
    const MqttBroker old(expired);
    const MqttBroker plain;
    const MqttBroker good(trusted);
    struct Case {
        const char* name;
        const MqttBroker& broker;
        QString caFile;
        MqttClient::Problem problem;
    };
    const Case cases[] = {
        {"another name", misnamed, misnamed.caFile(), MqttClient::Problem::TlsNameMismatch},
        {"expired", old, old.caFile(), MqttClient::Problem::TlsExpired},
        {"no TLS on the port", plain, good.caFile(), MqttClient::Problem::TlsNoCertificate},
    };
    for (const Case& c : cases) {
        QVERIFY2(c.broker.isRunning(), qPrintable(c.broker.error()));
        MqttClient client;
        client.setReconnectDelays(50, 100);
        QSignalSpy problems(&client, &MqttClient::problem);
        QSignalSpy tries(&client, &MqttClient::connecting);
        MqttConfig config = configFor(c.broker, QString::fromLatin1(c.name));
        config.tls = true;
        config.caFile = c.caFile;
        client.start(config);
        QVERIFY2(waitFor([&] { return tries.count() >= 3; }), c.name);
        QVERIFY(!client.isConnected());
        QVERIFY2(problemsOf(problems) == QList{c.problem}, c.name);
    }
}

void TestMqttClient::tlsNeverSpeaksPlainly() {
    // A listener that takes anything plain: it hears a TLS greeting, never a CONNECT with
    // the password in it.
    MqttImpostor listener([](int) { return QByteArray("\x20\x02\x00\x00", 4); });
    MqttBroker::Options options;
    options.tls = true;
    // Started only for its CA file; the client never connects to it.
    const MqttBroker authority(options);
    MqttClient client;
    client.setReconnectDelays(50, 100);
    QSignalSpy problems(&client, &MqttClient::problem);
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = listener.port();
    config.clientId = QStringLiteral("discreet");
    config.user = QStringLiteral("house");
    config.password = QStringLiteral("never-in-clear");
    config.tls = true;
    config.caFile = authority.caFile();
    client.start(config);
    // Tried at least twice, so the retry is covered as well.
    QVERIFY(waitFor([&] { return listener.connections >= 2 && !problems.isEmpty(); }));
    // The impostor never saw a CONNECT, so the password never went out in the clear.
    QVERIFY(listener.levels.isEmpty());
    QVERIFY(!client.isConnected());
    QCOMPARE(problemsOf(problems), QList{MqttClient::Problem::TlsNoCertificate});
}

void TestMqttClient::silentBrokerIsGivenUpOn() {
    // Takes the connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    MqttClient client;
    client.setReconnectDelays(50, 100);
    // After 300 ms of silence the attempt is dropped, and silence counts as Unreachable.
    client.setConnectTimeout(300);
    QSignalSpy problems(&client, &MqttClient::problem);
    QSignalSpy tries(&client, &MqttClient::connecting);
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = silent.serverPort();
    config.clientId = QStringLiteral("waiting");
    client.start(config);
    QVERIFY(waitFor([&] { return tries.count() >= 3; }));
    QCOMPARE(problemsOf(problems), QList{MqttClient::Problem::Unreachable});
}

void TestMqttClient::authorityFileIsCheckedBeforeConnecting_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("problem");
    // Empty content means no file is written.
    QTest::newRow("missing") << QStringLiteral("absent.crt") << QByteArray()
                             << int(MqttClient::Problem::TlsCaFileMissing);
    QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray()
                              << int(MqttClient::Problem::TlsCaFileUnreadable);
    QTest::newRow("no certificate in it")
        << QStringLiteral("notes.txt") << QByteArray("not a certificate\n")
        << int(MqttClient::Problem::TlsCaFileInvalid);
}

void TestMqttClient::authorityFileIsCheckedBeforeConnecting() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Whatever listens there never hears from the client.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    MqttClient client;
    client.setReconnectDelays(50, 100);
    QSignalSpy problems(&client, &MqttClient::problem);
    QSignalSpy tries(&client, &MqttClient::connecting);
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = listener.serverPort();
    config.clientId = QStringLiteral("careful");
    config.tls = true;
    config.caFile = path;
    client.start(config);
    QVERIFY(waitFor([&] { return tries.count() >= 3; }));
    QCOMPARE(problemsOf(problems), QList{MqttClient::Problem(problem)});
    // The problem's second argument names the file at fault.
    QCOMPARE(problems.at(0).at(1).toString(), path);
    // The file is checked first: the client never even connected.
    QVERIFY(!listener.hasPendingConnections());
}

void TestMqttClient::refusedPublishIsTold() {
    MqttBroker::Options options;
    options.user = QStringLiteral("admin");
    options.password = QStringLiteral("admin-secret");
    // "kitchen" may write kitchen/# but only read hall/#, so the second publish below is
    // forbidden.
    options.otherUsers = {{QStringLiteral("kitchen"), QStringLiteral("k")}};
    options.acl = {QStringLiteral("user admin"), QStringLiteral("topic readwrite #"),
                   QStringLiteral("user kitchen"), QStringLiteral("topic readwrite kitchen/#"),
                   QStringLiteral("topic read hall/#")};
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    MqttClient client;
    QSignalSpy delivered(&client, &MqttClient::delivered);
    QSignalSpy refused(&client, &MqttClient::refused);
    MqttConfig config = configFor(broker, QStringLiteral("kitchen"));
    config.user = QStringLiteral("kitchen");
    config.password = QStringLiteral("k");
    client.start(config);
    QVERIFY(waitFor([&] { return client.isConnected(); }));
    // This broker is spoken to in MQTT 5; the test asserts it before checking refusals.
    QCOMPARE(client.protocolVersion(), 5);
    int allowed = 0;
    int forbidden = 0;
    // The last argument receives the publication's id, which delivered and refused carry back.
    QVERIFY(client.publish(QStringLiteral("kitchen/state"), "free", false, &allowed));
    QVERIFY(client.publish(QStringLiteral("hall/ack"), "{}", false, &forbidden));
    QVERIFY(waitFor([&] { return delivered.count() == 1 && refused.count() == 1; }));
    QCOMPARE(delivered.at(0).at(0).toInt(), allowed);
    QCOMPARE(refused.at(0).at(0).toInt(), forbidden);
    QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("hall/ack"));
}

void TestMqttClient::olderBrokerIsSpokenToInItsOwnVersion() {
    // Refuses MQTT 5 with a 3.1.1 "unacceptable protocol version", accepts 3.1.1.
    MqttImpostor broker([](int level) {
        return level == 5 ? QByteArray("\x20\x02\x00\x01", 4) : QByteArray("\x20\x02\x00\x00", 4);
    });
    MqttClient client;
    // With delays this long, a connection within waitFor shows the switch to 3.1.1 happens at once
    // rather than as a delayed retry.
    client.setReconnectDelays(5000, 5000);
    QSignalSpy problems(&client, &MqttClient::problem);
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = QStringLiteral("old-fashioned");
    client.start(config);
    // At once, not after a delay, and without a word of trouble.
    QVERIFY(waitFor([&] { return client.isConnected(); }));
    // The tries in order: level 5, then level 4 (3.1.1).
    QCOMPARE(broker.levels, QList({5, 4}));
    QCOMPARE(client.protocolVersion(), 4);
    QVERIFY(problems.isEmpty());
}

void TestMqttClient::garbageAfterAcceptingDoesNotResetTheDelay() {
    // Accepts (an MQTT 5 CONNACK), then sends what no broker would.
    MqttImpostor broker([](int) { return QByteArray("\x20\x03\x00\x00\x00\x00\x00garbage", 14); });
    MqttClient client;
    client.setReconnectDelays(50, 800);
    QSignalSpy connects(&client, &MqttClient::connected);
    QSignalSpy losses(&client, &MqttClient::connectionLost);
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.clientId = QStringLiteral("patient");
    client.start(config);
    // Each connection is accepted and then lost to the garbage.
    QVERIFY(waitFor([&] { return losses.count() >= 4; }));
    // 50, 100, 200, 400 ms: each short connection doubles the delay as a failure does.
    QCOMPARE(client.nextReconnectDelayMs(), 800);
    // Every loss followed a successful connect, yet the delay grew all the same.
    QCOMPARE(connects.count(), losses.count());
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "tst_mqttclient.moc"
