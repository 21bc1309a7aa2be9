// SPDX-License-Identifier: GPL-3.0-or-later
// What Korvanels say to each other on the bus, and what they refuse to hear.
#include "network/callmessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvanel::network;
using korvanel::monitor::CallerInfo;

class TestCallMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topicsAreSafe_data();
    void topicsAreSafe();
    void callRoundTrip_data();
    void callRoundTrip();
    void foreignPayloadsAreRefused_data();
    void foreignPayloadsAreRefused();
    void followedAlarmMovesOnlyOnChanges();
    void discoveryDescribesTheLineAndTheCaller();
};

void TestCallMessages::topicsAreSafe_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("topic");
    QTest::newRow("plain") << QStringLiteral("kitchen") << QStringLiteral("korvanel/kitchen");
    QTest::newRow("wildcards and levels")
        << QStringLiteral("a/b+c#d e") << QStringLiteral("korvanel/a_b_c_d_e");
    QTest::newRow("no name") << QString() << QStringLiteral("korvanel/unknown");
}

void TestCallMessages::topicsAreSafe() {
    QFETCH(QString, host);
    QFETCH(QString, topic);
    QCOMPARE(defaultTopic(host), topic);
    QVERIFY(isUsableTopic(topic));
    QVERIFY(!isUsableTopic(QStringLiteral("house/#")));
    QVERIFY(!isUsableTopic(QStringLiteral("house/+/x")));
    QVERIFY(!isUsableTopic(QString()));
    QVERIFY(!isUsableTopic(QStringLiteral("$SYS/x")));
}

void TestCallMessages::callRoundTrip_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("number and name") << int(CallerInfo::Number::Known)
                                     << QStringLiteral("84955551234") << QStringLiteral("Иванов");
    QTest::newRow("withheld") << int(CallerInfo::Number::Withheld) << QString() << QString();
    QTest::newRow("out of area") << int(CallerInfo::Number::OutOfArea) << QString() << QString();
    QTest::newRow("nobody known yet") << int(CallerInfo::Number::None) << QString() << QString();
}

void TestCallMessages::callRoundTrip() {
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(QString, name);
    CallMessage call;
    call.time = QDateTime(QDate(2026, 12, 17), QTime(14, 3, 7), Qt::OffsetFromUTC, 3 * 3600);
    call.caller.kind = CallerInfo::Number(kind);
    call.caller.number = number;
    call.caller.name = name;
    call.rings = 2;
    const QByteArray payload = callPayload(call);
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    QCOMPARE(object.value(QStringLiteral("time")).toString(),
             QStringLiteral("2026-12-17T14:03:07+03:00"));
    QCOMPARE(object.value(QStringLiteral("number")).toString(), call.caller.numberText());
    QCOMPARE(object.value(QStringLiteral("rings")).toInt(), 2);
    const auto back = parseCall(payload);
    QVERIFY(back);
    QCOMPARE(back->caller, call.caller);
    QCOMPARE(back->rings, 2);
    QCOMPARE(back->time, call.time);
}

void TestCallMessages::foreignPayloadsAreRefused_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("junk") << QByteArray("\x01\x02garbage");
    QTest::newRow("a JSON array") << QByteArray("[1,2]");
    QTest::newRow("wrong types") << QByteArray(R"({"number":5,"host":7,"rings":"x"})");
    QTest::newRow("control characters")
        << QByteArray(R"({"number":"1\u001b[2J","host":"a\u0007"})");
    // The same rule as for names and numbers from the line.
    QTest::newRow("format and separator characters")
        << QByteArray(R"({"time":"2026-12-17T14:03:07+03:00","number":"555",)"
                      R"("name":"a\u2028b\u202e","host":"\u0085x"})");
    QTest::newRow("one megabyte") << QByteArray(R"({"number":")") + QByteArray(1 << 20, '5') +
                                         QByteArray(R"(","host":"x"})");
    QTest::newRow("cut short") << QByteArray(R"({"number":"555)");
    QTest::newRow("no time") << QByteArray(R"({"number":"555","rings":1})");
    QTest::newRow("no number") << QByteArray(R"({"time":"2026-12-17T14:03:07+03:00"})");
}

void TestCallMessages::foreignPayloadsAreRefused() {
    QFETCH(QByteArray, payload);
    QVERIFY(!parseCall(payload));
    QVERIFY(!parseAck(payload));
    QVERIFY(!parseAlarm(payload));
}

void TestCallMessages::followedAlarmMovesOnlyOnChanges() {
    FollowedAlarm alarm;
    using Step = FollowedAlarm::Step;
    const QList<std::pair<QByteArray, Step>> steps = {
        {"off", Step::None}, {"on", Step::Raise},  {"on", Step::None},  // a retained repeat
        {"ON", Step::None},  {"junk", Step::None}, {"off", Step::End},
        {"off", Step::None}, {"on", Step::Raise},
    };
    for (const auto& [payload, step] : steps) {
        QCOMPARE(alarm.onMessage(payload), step);
    }
    QVERIFY(alarm.isOn());
}

void TestCallMessages::discoveryDescribesTheLineAndTheCaller() {
    const QList<DiscoveryMessage> messages =
        discoveryMessages(QStringLiteral("korvanel/kitchen"), QStringLiteral("kitchen"));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].topic,
             QStringLiteral("homeassistant/binary_sensor/korvanel_kitchen/line/config"));
    QCOMPARE(messages[1].topic,
             QStringLiteral("homeassistant/sensor/korvanel_kitchen/caller/config"));
    const QJsonObject line = QJsonDocument::fromJson(messages[0].payload).object();
    QCOMPARE(line.value(QStringLiteral("state_topic")).toString(),
             QStringLiteral("korvanel/kitchen/state"));
    QCOMPARE(line.value(QStringLiteral("payload_on")).toString(), QStringLiteral("listening"));
    QCOMPARE(line.value(QStringLiteral("payload_off")).toString(), QStringLiteral("free"));
    const QJsonObject caller = QJsonDocument::fromJson(messages[1].payload).object();
    QCOMPARE(caller.value(QStringLiteral("state_topic")).toString(),
             QStringLiteral("korvanel/kitchen/call"));
    QCOMPARE(caller.value(QStringLiteral("value_template")).toString(),
             QStringLiteral("{{ value_json.number }}"));
    QVERIFY(!line.value(QStringLiteral("unique_id")).toString().isEmpty());
}

QTEST_GUILESS_MAIN(TestCallMessages)
#include "tst_callmessages.moc"
