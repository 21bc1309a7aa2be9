// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/callmessages.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <iterator>

namespace korvanel::network {

namespace {

// Nothing we publish comes near this; anything larger is not ours.
constexpr qsizetype kMaxPayload = 4096;
// Caps on the text fields of incoming payloads: a phone number, a call id or call time, a host
// name, and a topic as the user sets it.
constexpr qsizetype kMaxNumber = 32;
constexpr qsizetype kMaxId = 128;
constexpr qsizetype kMaxHost = 255;
constexpr qsizetype kMaxTopic = 200;

// The event types, in the order of CallEvent.
constexpr const char* kEventTypes[] = {"incoming", "answered", "missed", "blocked"};

// The number texts that parseCall maps to a withheld number or one out of area instead of checking
// them as digits.
const QString kWithheld = QStringLiteral("скрыт");
const QString kOutOfArea = QStringLiteral("недоступен");

// Text a stranger hands us goes by the one rule for callers' names and numbers, whatever the
// way it came.
bool printable(const QString& text) {
    return monitor::isSafeCallerText(text);
}

// Size is checked before parsing, so an empty or oversized payload never reaches the JSON parser;
// a valid JSON array or scalar is refused as well, since only a top-level object is returned.
std::optional<QJsonObject> objectOf(const QByteArray& payload) {
    if (payload.isEmpty() || payload.size() > kMaxPayload) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A string field that is absent or a short printable string.
std::optional<QString> textField(const QJsonObject& object, const QString& key,
                                 qsizetype maxLength) {
    const QJsonValue value = object.value(key);
    // Absent and null both give an empty string, not a refusal, so callers see a missing field as
    // empty; a caller that needs the field present checks isString itself, as parseCall does for
    // "number" and parseAnswered for "host".
    if (value.isUndefined() || value.isNull()) {
        return QString();
    }
    // A field of the wrong JSON type, such as a number where text belongs, refuses the whole
    // payload.
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (!isPlainText(text, maxLength)) {
        return std::nullopt;
    }
    return text;
}

QString isoTime(const QDateTime& time) {
    // Turning the time into one with a fixed offset makes the ISO text carry that offset (ending
    // in, say, +03:00), so a reader in another zone parses the same instant.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Compact output keeps payloads small, and because QJsonObject keeps its keys sorted, the same
// object always gives the same bytes, which callUpdated relies on when it compares payloads.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString lastLevel(const QString& topic) {
    // "korvanel/kitchen" gives "kitchen"; a topic without a slash is returned whole.
    return topic.section(QLatin1Char('/'), -1);
}

}  // namespace

QString defaultTopic(const QString& hostName) {
    // Example: " my host\t" is trimmed to "my host", the space becomes "_", giving
    // "korvanel/my_host"; a blank host name gives "korvanel/unknown".
    QString host = hostName.trimmed();
    for (QChar& c : host) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.isSpace() || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    return QStringLiteral("korvanel/") + (host.isEmpty() ? QStringLiteral("unknown") : host);
}

bool isUsableTopic(const QString& topic) {
    // A leading '$' is refused because MQTT reserves such topics for the broker itself; '+' and
    // '#' are refused because they would be wildcards when followed.
    return !topic.isEmpty() && topic.size() <= kMaxTopic && !topic.contains(QLatin1Char('+')) &&
           !topic.contains(QLatin1Char('#')) && !topic.startsWith(QLatin1Char('$')) &&
           printable(topic);
}

bool isPlainText(const QString& text, qsizetype maxLength) {
    // Length is checked first, so overlong text never reaches the printable check.
    return text.size() <= maxLength && printable(text);
}

QString callId(const QString& host, const QDateTime& raised) {
    // The id is the host, a space and the raise time in ISO form with milliseconds and offset, so
    // two alarms on one host differ as long as their raise times differ by a millisecond.
    return host + QLatin1Char(' ') +
           raised.toOffsetFromUtc(raised.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray callPayload(const CallMessage& call) {
    QJsonObject object;
    // The id is left out when empty and "ended" only written when true; parseCall reads both
    // absences back as empty and false, so the payload round-trips.
    if (!call.id.isEmpty()) {
        object.insert(QStringLiteral("id"), call.id);
    }
    object.insert(QStringLiteral("time"), isoTime(call.time));
    object.insert(QStringLiteral("number"), call.caller.numberText());
    object.insert(QStringLiteral("name"), call.caller.name);
    object.insert(QStringLiteral("rings"), call.rings);
    if (call.ended) {
        object.insert(QStringLiteral("ended"), true);
    }
    return compact(object);
}

std::optional<CallMessage> parseCall(const QByteArray& payload) {
    const auto object = objectOf(payload);
    if (!object) {
        return std::nullopt;
    }
    const auto id = textField(*object, QStringLiteral("id"), kMaxId);
    const auto number = textField(*object, QStringLiteral("number"), kMaxNumber);
    const auto name = textField(*object, QStringLiteral("name"), monitor::kMaxCallerName);
    // The time shares the id's length cap; being absent it parses as an empty string, and the
    // empty string fails the date check below, so a time is required in practice.
    const auto time = textField(*object, QStringLiteral("time"), kMaxId);
    const QJsonValue rings = object->value(QStringLiteral("rings"));
    const QJsonValue ended = object->value(QStringLiteral("ended"));
    // "rings" and "ended" may be absent but must be a number and a bool when present; "number"
    // must be present as a string, even an empty one.
    if (!id || !number || !name || !time || (!rings.isUndefined() && !rings.isDouble()) ||
        (!ended.isUndefined() && !ended.isBool()) ||
        !object->value(QStringLiteral("number")).isString()) {
        return std::nullopt;
    }
    CallMessage call;
    // Only an ISO date-time is accepted; anything else yields an invalid time and the payload is
    // refused.
    call.time = QDateTime::fromString(*time, Qt::ISODate);
    if (!call.time.isValid()) {
        return std::nullopt;
    }
    call.id = *id;
    call.rings = rings.toInt();
    call.ended = ended.toBool();
    call.caller.name = *name;
    // The two fixed words win over the number check; an empty number leaves the caller's kind as
    // CallerInfo sets it by default.
    if (*number == kWithheld) {
        call.caller.kind = monitor::CallerInfo::Number::Withheld;
    } else if (*number == kOutOfArea) {
        call.caller.kind = monitor::CallerInfo::Number::OutOfArea;
    } else if (!number->isEmpty()) {
        // What reaches the programs from the bus is held to the rule of the line.
        if (!monitor::isCallerNumber(*number)) {
            return std::nullopt;
        }
        call.caller.kind = monitor::CallerInfo::Number::Known;
        call.caller.number = *number;
    }
    return call;
}

QByteArray answeredPayload(const QString& host, const QDateTime& time) {
    QJsonObject object;
    // The host is written even when empty, but parseAnswered refuses an empty host.
    object.insert(QStringLiteral("host"), host);
    object.insert(QStringLiteral("time"), isoTime(time));
    return compact(object);
}

std::optional<QString> parseAnswered(const QByteArray& payload) {
    const auto object = objectOf(payload);
    // The host must be present as a string; textField alone would pass an absent host as empty.
    if (!object || !object->value(QStringLiteral("host")).isString()) {
        return std::nullopt;
    }
    const auto host = textField(*object, QStringLiteral("host"), kMaxHost);
    if (!host || host->isEmpty()) {
        return std::nullopt;
    }
    return *host;
}

QByteArray ackPayload(const QString& host, const QString& call) {
    QJsonObject object;
    object.insert(QStringLiteral("host"), host);
    // Without a call the ack has only a host, which the discovery button below uses to answer
    // whatever alarm is up.
    if (!call.isEmpty()) {
        object.insert(QStringLiteral("call"), call);
    }
    return compact(object);
}

std::optional<Ack> parseAck(const QByteArray& payload) {
    const auto object = objectOf(payload);
    if (!object || !object->value(QStringLiteral("host")).isString()) {
        return std::nullopt;
    }
    const auto host = textField(*object, QStringLiteral("host"), kMaxHost);
    const auto call = textField(*object, QStringLiteral("call"), kMaxId);
    // A missing call is accepted as empty; only a missing, empty or non-string host refuses the
    // ack.
    if (!host || host->isEmpty() || !call) {
        return std::nullopt;
    }
    return Ack{*host, *call};
}

std::optional<bool> parseAlarm(const QByteArray& payload) {
    // Exact byte comparison: "ON" or "on\n" give nothing here.
    if (payload == kAlarmOn) {
        return true;
    }
    if (payload == kAlarmOff) {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> parseSwitch(const QByteArray& payload) {
    // Anything longer than "off" is refused before lowering, so "ON" and "Off" pass while long
    // payloads are never converted.
    if (payload.size() > 3) {
        return std::nullopt;
    }
    return parseAlarm(payload.toLower());
}

QByteArray eventPayload(CallEvent event, const CallMessage& call) {
    QJsonObject object;
    // The enum value indexes kEventTypes directly, so that table must keep CallEvent's order;
    // rings and ended are not written for events.
    object.insert(QStringLiteral("event_type"),
                  QLatin1String(kEventTypes[static_cast<int>(event)]));
    object.insert(QStringLiteral("id"), call.id);
    object.insert(QStringLiteral("time"), isoTime(call.time));
    object.insert(QStringLiteral("number"), call.caller.numberText());
    object.insert(QStringLiteral("name"), call.caller.name);
    return compact(object);
}

std::optional<EventMessage> parseEvent(const QByteArray& payload) {
    const auto object = objectOf(payload);
    // The same payload goes through parseCall, so every call field is held to the call rules;
    // parseCall ignores "event_type", and an event without an id is refused.
    const auto call = parseCall(payload);
    if (!object || !call || call->id.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue type = object->value(QStringLiteral("event_type"));
    for (int i = 0; i < int(std::size(kEventTypes)); ++i) {
        // A QJsonValue of any type other than string never equals the name, so a numeric
        // event_type falls through to nothing.
        if (type == QLatin1String(kEventTypes[i])) {
            return EventMessage{static_cast<CallEvent>(i), *call};
        }
    }
    return std::nullopt;
}

QString discoveryNodeId(const QString& baseTopic) {
    // Readable where the topic allows it; a topic that does not map one to one onto the
    // characters an id may hold gets a digest of itself as well, so two topics never meet.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/-]+$"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9-]"));
    // Example: "korvanel/kitchen" matches plain and gives "korvanel_kitchen"; "a_b" does not match
    // (underscore is outside the plain set) and gives "a_b_" plus eight hex digits of its digest,
    // so it cannot collide with "a/b", which gives plain "a_b".
    QString id = baseTopic;
    id.replace(unsafe, QStringLiteral("_"));
    if (!plain.match(baseTopic).hasMatch()) {
        id += QLatin1Char('_') +
              QString::fromLatin1(
                  QCryptographicHash::hash(baseTopic.toUtf8(), QCryptographicHash::Sha256)
                      .toHex()
                      .left(8));
    }
    return id;
}

QList<DiscoveryMessage> discoveryMessages(const QString& baseTopic, const Software& software) {
    // Seven retained configs are built, each at homeassistant/<component>/<node>/<object>/config,
    // all sharing one device and origin block.
    const QString node = discoveryNodeId(baseTopic);
    const Topics topics(baseTopic);
    QJsonObject device;
    device.insert(QStringLiteral("identifiers"), QJsonArray{node});
    // The device is named after the last level of the topic, e.g. "Korvanel kitchen" for
    // "korvanel/kitchen".
    device.insert(QStringLiteral("name"), QStringLiteral("Korvanel ") + lastLevel(baseTopic));
    device.insert(QStringLiteral("manufacturer"), QStringLiteral("Quillmark"));
    device.insert(QStringLiteral("model"), QStringLiteral("Korvanel"));
    device.insert(QStringLiteral("sw_version"), software.version);
    QJsonObject origin;
    origin.insert(QStringLiteral("name"), QStringLiteral("Korvanel"));
    origin.insert(QStringLiteral("sw_version"), software.version);
    if (!software.supportUrl.isEmpty()) {
        origin.insert(QStringLiteral("support_url"), software.supportUrl);
    }

    QList<DiscoveryMessage> messages;
    const auto add = [&](const QString& component, const QString& object, const QString& name,
                         QJsonObject config) {
        config.insert(QStringLiteral("name"), name);
        config.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + object);
        // The state topic tells availability too: its last will says "offline".
        config.insert(QStringLiteral("availability_topic"), topics.state());
        // Any state payload other than "offline", such as "listening" or "free", counts as online.
        config.insert(QStringLiteral("availability_template"),
                      QStringLiteral("{{ 'offline' if value == 'offline' else 'online' }}"));
        config.insert(QStringLiteral("device"), device);
        config.insert(QStringLiteral("origin"), origin);
        messages.append(
            {QStringLiteral("homeassistant/%1/%2/%3/config").arg(component, node, object),
             compact(config)});
    };
    // Turns a Latin-1 literal into a QString so it fits the QJsonObject initializer lists.
    const auto text = [](QLatin1String value) { return QString(value); };

    add(QStringLiteral("binary_sensor"), QStringLiteral("line"), QStringLiteral("Телефонная линия"),
        {{QStringLiteral("state_topic"), topics.state()},
         {QStringLiteral("payload_on"), QString::fromLatin1(kListening)},
         {QStringLiteral("payload_off"), QString::fromLatin1(kFree)},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-classic"))}});
    add(QStringLiteral("binary_sensor"), QStringLiteral("ringing"), QStringLiteral("Звонок"),
        {{QStringLiteral("state_topic"), topics.alarm()},
         {QStringLiteral("payload_on"), QString::fromLatin1(kAlarmOn)},
         {QStringLiteral("payload_off"), QString::fromLatin1(kAlarmOff)},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-ring"))}});
    add(QStringLiteral("event"), QStringLiteral("call"), QStringLiteral("Вызов"),
        {{QStringLiteral("state_topic"), topics.event()},
         {QStringLiteral("event_types"),
          QJsonArray{text(QLatin1String("incoming")), text(QLatin1String("answered")),
                     text(QLatin1String("missed")), text(QLatin1String("blocked"))}},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-incoming"))}});
    add(QStringLiteral("sensor"), QStringLiteral("caller"), QStringLiteral("Последний звонок"),
        {{QStringLiteral("state_topic"), topics.call()},
         {QStringLiteral("value_template"), text(QLatin1String("{{ value_json.number }}"))},
         {QStringLiteral("json_attributes_topic"), topics.call()},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-incoming"))}});
    add(QStringLiteral("sensor"), QStringLiteral("last_call"),
        QStringLiteral("Время последнего звонка"),
        {{QStringLiteral("state_topic"), topics.call()},
         {QStringLiteral("device_class"), text(QLatin1String("timestamp"))},
         {QStringLiteral("value_template"), text(QLatin1String("{{ value_json.time }}"))}});
    add(QStringLiteral("button"), QStringLiteral("answer"), QStringLiteral("Взял!"),
        {{QStringLiteral("command_topic"), topics.ack()},
         {QStringLiteral("payload_press"),
          QString::fromUtf8(ackPayload(QStringLiteral("Home Assistant"), QString()))},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-check"))}});
    add(QStringLiteral("switch"), QStringLiteral("listening"), QStringLiteral("Слушать линию"),
        {{QStringLiteral("command_topic"), topics.set()},
         {QStringLiteral("payload_on"), QString::fromLatin1(kAlarmOn)},
         {QStringLiteral("payload_off"), QString::fromLatin1(kAlarmOff)},
         {QStringLiteral("state_topic"), topics.state()},
         {QStringLiteral("state_on"), QString::fromLatin1(kListening)},
         {QStringLiteral("state_off"), QString::fromLatin1(kFree)},
         {QStringLiteral("icon"), text(QLatin1String("mdi:phone-settings"))}});
    return messages;
}

}  // namespace korvanel::network
