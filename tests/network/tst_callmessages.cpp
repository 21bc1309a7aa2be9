// SPDX-License-Identifier: GPL-3.0-or-later
// What Korvanels say to each other on the bus, and what they refuse to hear.
#include "network/callmessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace korvanel::network;
using korvanel::monitor::CallerInfo;

// Qt Test runs each private slot as a test; a slot with a _data companion runs once per row that
// the companion adds, and QFETCH reads that row's columns by name.
class TestCallMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topicsAreSafe_data();
    void topicsAreSafe();
    void callRoundTrip_data();
    void callRoundTrip();
    void callerTextFollowsOneRule_data();
    void callerTextFollowsOneRule();
    void foreignPayloadsAreRefused_data();
    void foreignPayloadsAreRefused();
    void answersAndCommands();
    void discoveryIsCompleteAndItsOwn();
};

// Each row pairs a host name with the topic expected from it. The second row shows "/", "+", "#"
// and the space each turning into "_", so "a/b+c#d e" gives "korvanel/a_b_c_d_e". An empty host
// gives "korvanel/unknown".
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
    // Each generated topic must pass isUsableTopic. The fixed checks that follow run again on
    // every row and show what it refuses: the "#" and "+" wildcards, an empty topic and a topic
    // starting with "$".
    QVERIFY(isUsableTopic(topic));
    QVERIFY(!isUsableTopic(QStringLiteral("house/#")));
    QVERIFY(!isUsableTopic(QStringLiteral("house/+/x")));
    QVERIFY(!isUsableTopic(QString()));
    QVERIFY(!isUsableTopic(QStringLiteral("$SYS/x")));
}

// The rows cover the caller kinds. Only the Known row carries a number and a name, and only the
// last row marks the call as ended.
void TestCallMessages::callRoundTrip_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ended");
    QTest::newRow("number and name")
        << int(CallerInfo::Number::Known) << QStringLiteral("+7 (495) 555-12-34")
        << QStringLiteral("Иванов") << false;
    QTest::newRow("withheld") << int(CallerInfo::Number::Withheld) << QString() << QString()
                              << false;
    QTest::newRow("out of area") << int(CallerInfo::Number::OutOfArea) << QString() << QString()
                                 << false;
    QTest::newRow("nobody known, over")
        << int(CallerInfo::Number::None) << QString() << QString() << true;
}

void TestCallMessages::callRoundTrip() {
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(bool, ended);
    CallMessage call;
    // The time has 250 ms and a fixed +03:00 offset, so the checks below can show where
    // milliseconds and the offset survive.
    call.time = QDateTime(QDate(2026, 12, 17), QTime(14, 3, 7, 250), Qt::OffsetFromUTC, 3 * 3600);
    call.id = callId(QStringLiteral("hall"), call.time);
    call.caller.kind = CallerInfo::Number(kind);
    call.caller.number = number;
    call.caller.name = name;
    call.rings = 2;
    call.ended = ended;
    // The id is the host, a space and the time with its milliseconds and offset: "hall" with
    // 14:03:07.250 at +03:00 gives "hall 2026-12-17T14:03:07.250+03:00".
    QCOMPARE(call.id, QStringLiteral("hall 2026-12-17T14:03:07.250+03:00"));
    const QByteArray payload = callPayload(call);
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    // The payload's time keeps the offset but drops the milliseconds: "2026-12-17T14:03:07+03:00".
    QCOMPARE(object.value(QStringLiteral("time")).toString(),
             QStringLiteral("2026-12-17T14:03:07+03:00"));
    // The number field holds caller.numberText() and not the raw number member. For the kinds
    // without a number, the raw member is empty.
    QCOMPARE(object.value(QStringLiteral("number")).toString(), call.caller.numberText());
    QCOMPARE(object.value(QStringLiteral("rings")).toInt(), 2);
    const auto back = parseCall(payload);
    QVERIFY(back);
    QCOMPARE(back->id, call.id);
    QCOMPARE(back->caller, call.caller);
    QCOMPARE(back->rings, 2);
    QCOMPARE(back->ended, ended);
    // Because the payload carries whole seconds, the parsed time comes back 250 ms earlier than
    // the one sent. The id still matches exactly, since it travels as its own text.
    QCOMPARE(back->time, call.time.addMSecs(-250));
}

// The columns give the expected answers of isCallerNumber and isCallerName. Digits and the dial
// signs + ( ) * # - and space pass as a number. 33 fives fail as a number but pass as a name, and
// 65 letters fail both. Control characters (ESC, C1, NEL), the bidi override, the line separator
// and a lone surrogate fail both. A full surrogate pair beyond the first plane passes as a name.
void TestCallMessages::callerTextFollowsOneRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<bool>("name");
    QTest::newRow("digits") << QStringLiteral("84955551234") << true << true;
    QTest::newRow("dialled signs") << QStringLiteral("+7 (495) *31# 5-12") << true << true;
    QTest::newRow("a command") << QStringLiteral("rm -rf ~; echo") << false << true;
    QTest::newRow("33 digits") << QString(33, QLatin1Char('5')) << false << true;
    QTest::newRow("a Cyrillic name") << QStringLiteral("Иванов И.") << false << true;
    QTest::newRow("65 letters") << QString(65, QLatin1Char('a')) << false << false;
    QTest::newRow("escape") << QStringLiteral("A\x1b[2J") << false << false;
    QTest::newRow("C1 control") << QStringLiteral("A") + QChar(0x9b) + QStringLiteral("31m")
                                << false << false;
    QTest::newRow("next line") << QStringLiteral("A") + QChar(0x85) + QStringLiteral("B") << false
                               << false;
    QTest::newRow("right-to-left override")
        << QStringLiteral("A") + QChar(0x202e) + QStringLiteral("gpj.exe") << false << false;
    QTest::newRow("line separator")
        << QStringLiteral("A") + QChar(0x2028) + QStringLiteral("B") << false << false;
    QTest::newRow("half a surrogate pair")
        << QStringLiteral("A") + QChar(0xd83d) + QStringLiteral("B") << false << false;
    QTest::newRow("a character beyond the first plane")
        << QStringLiteral("Мама ") + QString::fromUcs4(U"\U0001F600") << false << true;
}

// The same text is checked twice: first against the two rule functions, then through a
// callPayload/parseCall round trip. This ties what the bus accepts to the same rule.
void TestCallMessages::callerTextFollowsOneRule() {
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(bool, name);
    QCOMPARE(korvanel::monitor::isCallerNumber(text), number);
    QCOMPARE(korvanel::monitor::isCallerName(text), name);
    // The bus takes what the rule takes, and nothing else.
    CallMessage call;
    call.id = QStringLiteral("hall 1");
    // A time is set because parseCall refuses a payload without one, as the "no time" row below
    // shows.
    call.time = QDateTime::currentDateTime();
    call.caller.kind = CallerInfo::Number::Known;
    call.caller.number = text;
    QCOMPARE(parseCall(callPayload(call)).has_value(), number);
    // A number that passes is put back before the name is tested, so a refusal at 617 can only
    // come from the name.
    call.caller.number = QStringLiteral("5551234");
    call.caller.name = text;
    QCOMPARE(parseCall(callPayload(call)).has_value(), name);
}

// Each row is a payload that no parser may accept. The rows cover JSON that is not an object,
// fields of the wrong JSON type, text failing the caller rule, huge fields, truncated input and
// missing required fields.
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
    // One mebibyte of digits in the number field. It fails the number rule by length alone,
    // whatever else the parser does.
    QTest::newRow("one megabyte") << QByteArray(R"({"number":")") + QByteArray(1 << 20, '5') +
                                         QByteArray(R"(","host":"x"})");
    QTest::newRow("cut short") << QByteArray(R"({"number":"555)");
    QTest::newRow("no time") << QByteArray(R"({"number":"555","rings":1})");
    QTest::newRow("no number") << QByteArray(R"({"time":"2026-12-17T14:03:07+03:00"})");
    // "ended" must be a JSON boolean; the string "yes" makes the whole payload refused.
    QTest::newRow("ended not a truth")
        << QByteArray(R"({"number":"5","time":"2026-12-17T14:03:07+03:00","ended":"yes"})");
    QTest::newRow("an id that is no text")
        << QByteArray(R"({"number":"5","time":"2026-12-17T14:03:07+03:00","id":[1]})");
}

// Every row goes through all six parsers, so a payload shaped for one message type can never be
// taken as another.
void TestCallMessages::foreignPayloadsAreRefused() {
    QFETCH(QByteArray, payload);
    QVERIFY(!parseCall(payload));
    QVERIFY(!parseEvent(payload));
    QVERIFY(!parseAnswered(payload));
    QVERIFY(!parseAck(payload));
    QVERIFY(!parseAlarm(payload));
    QVERIFY(!parseSwitch(payload));
}

void TestCallMessages::answersAndCommands() {
    // An ack made by ackPayload parses back with both its host and its call.
    const auto ack = parseAck(ackPayload(QStringLiteral("kitchen"), QStringLiteral("hall 1")));
    QVERIFY(ack);
    QCOMPARE(ack->host, QStringLiteral("kitchen"));
    QCOMPARE(ack->call, QStringLiteral("hall 1"));
    // An ack with only a host is accepted with an empty call. An empty host is refused, and so is
    // a call whose text fails the rule, such as one holding U+202E.
    const auto button = parseAck(R"({"host":"Home Assistant"})");
    QVERIFY(button && button->call.isEmpty());
    QVERIFY(!parseAck(R"({"host":""})"));
    QVERIFY(!parseAck(R"({"host":"x","call":"a\u202eb"})"));

    // parseSwitch ignores case for "on" and "off" but needs the exact word. "toggle", a trailing
    // space, "1", an empty payload, "onn" and an embedded NUL all give nullopt.
    const QList<std::pair<QByteArray, std::optional<bool>>> commands = {
        {"on", true}, {"ON", true}, {"Off", false}, {"off", false}, {"toggle", {}},
        {"on ", {}},  {"1", {}},    {"", {}},       {"onn", {}},    {QByteArray("o\0n", 3), {}}};
    for (const auto& [payload, expected] : commands) {
        QCOMPARE(parseSwitch(payload), expected);
    }
    // parseAlarm refuses "ON" even though parseSwitch accepts it, so the two topics' payloads are
    // not interchangeable.
    QCOMPARE(parseAlarm("ON"), std::nullopt);

    // What a followed desk tells of its calls' ends.
    QCOMPARE(
        parseAnswered(answeredPayload(QStringLiteral("kitchen"), QDateTime::currentDateTime())),
        std::optional<QString>(QStringLiteral("kitchen")));
    CallMessage call;
    call.id = QStringLiteral("hall 1");
    call.time = QDateTime::currentDateTime();
    call.caller.kind = CallerInfo::Number::Known;
    call.caller.number = QStringLiteral("84955551234");
    call.caller.name = QStringLiteral("IVANOV I");
    // Each of the four event kinds round-trips through eventPayload and parseEvent, keeping the
    // kind, the call id and the caller.
    for (const CallEvent kind :
         {CallEvent::Incoming, CallEvent::Answered, CallEvent::Missed, CallEvent::Blocked}) {
        const auto event = parseEvent(eventPayload(kind, call));
        QVERIFY(event);
        QCOMPARE(event->event, kind);
        QCOMPARE(event->call.id, call.id);
        QCOMPARE(event->call.caller, call.caller);
    }
    // Renaming the type "missed" to "lost" in an otherwise valid payload makes parseEvent refuse
    // it, as it does an event whose call id is empty.
    const QByteArray unknownType = eventPayload(CallEvent::Missed, call).replace("missed", "lost");
    QVERIFY(!parseEvent(unknownType));
    call.id.clear();
    QVERIFY(!parseEvent(eventPayload(CallEvent::Missed, call)));
}

// Discovery topics and unique_ids are collected across all four bases and must never repeat.
// "korvanel/hall-2" and "korvanel/hall_2" are both present, so a node id that folded "-" into "_"
// would collide.
void TestCallMessages::discoveryIsCompleteAndItsOwn() {
    const Software software{QStringLiteral("1.5.1.0"), QStringLiteral("https://example.org")};
    QSet<QString> topics;
    QSet<QString> ids;
    // Two Korvanels of one host, a topic with characters an id may not hold, and one that
    // would come out the same once they are replaced.
    for (const QString& base : {QStringLiteral("korvanel/hall"), QStringLiteral("korvanel/hall-2"),
                                QStringLiteral("дом/телефон"), QStringLiteral("korvanel/hall_2")}) {
        const QList<DiscoveryMessage> messages = discoveryMessages(base, software);
        QStringList components;
        for (const DiscoveryMessage& message : messages) {
            QVERIFY2(!topics.contains(message.topic), qPrintable(message.topic));
            topics.insert(message.topic);
            const QStringList levels = message.topic.split(QLatin1Char('/'));
            // Five levels: "homeassistant", the component, the node id, then the object and
            // "config", which the config lambda below relies on.
            QCOMPARE(levels.size(), 5);
            QCOMPARE(levels[0], QStringLiteral("homeassistant"));
            QCOMPARE(levels[2], discoveryNodeId(base));
            // The node id may hold only ASCII letters, digits, "_" and "-", so the Cyrillic base
            // must still map to such an id.
            QVERIFY(
                QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(levels[2]).hasMatch());
            components << levels[1];
            const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
            const QString id = config.value(QStringLiteral("unique_id")).toString();
            QVERIFY(id.startsWith(discoveryNodeId(base)));
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            const QJsonObject device = config.value(QStringLiteral("device")).toObject();
            QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(),
                     QJsonArray{discoveryNodeId(base)});
            QCOMPARE(device.value(QStringLiteral("sw_version")).toString(), software.version);
            const QJsonObject origin = config.value(QStringLiteral("origin")).toObject();
            QCOMPARE(origin.value(QStringLiteral("name")).toString(), QStringLiteral("Korvanel"));
            QCOMPARE(origin.value(QStringLiteral("support_url")).toString(), software.supportUrl);
            QCOMPARE(config.value(QStringLiteral("availability_topic")).toString(),
                     base + QStringLiteral("/state"));
            // Only the two command topics are offered for commands.
            const QString command = config.value(QStringLiteral("command_topic")).toString();
            QVERIFY(command.isEmpty() || command == base + QStringLiteral("/ack") ||
                    command == base + QStringLiteral("/set"));
        }
        // Each base yields seven messages, with their components in this fixed order.
        QCOMPARE(components, QStringList({"binary_sensor", "binary_sensor", "event", "sensor",
                                          "sensor", "button", "switch"}));
    }
    const QList<DiscoveryMessage> hall =
        discoveryMessages(QStringLiteral("korvanel/hall"), software);
    // The lambda returns the parsed config whose topic ends in "/<object>/config", or an empty
    // object when none matches. With an empty object, the comparisons below fail instead of
    // crashing.
    const auto config = [&](const QString& object) {
        for (const DiscoveryMessage& message : hall) {
            if (message.topic.endsWith(QLatin1Char('/') + object + QStringLiteral("/config"))) {
                return QJsonDocument::fromJson(message.payload).object();
            }
        }
        return QJsonObject();
    };
    QCOMPARE(config(QStringLiteral("line")).value(QStringLiteral("payload_on")).toString(),
             QStringLiteral("listening"));
    QCOMPARE(config(QStringLiteral("ringing")).value(QStringLiteral("state_topic")).toString(),
             QStringLiteral("korvanel/hall/alarm"));
    QCOMPARE(config(QStringLiteral("call")).value(QStringLiteral("event_types")).toArray(),
             QJsonArray({"incoming", "answered", "missed", "blocked"}));
    QCOMPARE(config(QStringLiteral("last_call")).value(QStringLiteral("device_class")).toString(),
             QStringLiteral("timestamp"));
    const QJsonObject button = config(QStringLiteral("answer"));
    // The button's press payload must itself parse as an ack, and the switch's on and off payloads
    // must parse through parseSwitch to true and false.
    QVERIFY(parseAck(button.value(QStringLiteral("payload_press")).toString().toUtf8()));
    const QJsonObject toggle = config(QStringLiteral("listening"));
    QCOMPARE(parseSwitch(toggle.value(QStringLiteral("payload_on")).toString().toUtf8()), true);
    QCOMPARE(parseSwitch(toggle.value(QStringLiteral("payload_off")).toString().toUtf8()), false);
    QCOMPARE(toggle.value(QStringLiteral("state_on")).toString(), QStringLiteral("listening"));

    // The event a home-automation system receives names one of the declared types.
    CallMessage call;
    // Only the time is set, and the event payload still names its type, matching the event_types
    // declared for "call".
    call.time = QDateTime::currentDateTime();
    const QJsonObject event =
        QJsonDocument::fromJson(eventPayload(CallEvent::Missed, call)).object();
    QCOMPARE(event.value(QStringLiteral("event_type")).toString(), QStringLiteral("missed"));
    QCOMPARE(QJsonDocument::fromJson(eventPayload(CallEvent::Blocked, call))
                 .object()
                 .value(QStringLiteral("event_type"))
                 .toString(),
             QStringLiteral("blocked"));
}

QTEST_GUILESS_MAIN(TestCallMessages)
#include "tst_callmessages.moc"
