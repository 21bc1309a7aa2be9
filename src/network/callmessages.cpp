// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/callmessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace korvanel::network {

namespace {

// Nothing we publish comes near this; anything larger is not ours.
constexpr qsizetype kMaxPayload = 4096;
constexpr qsizetype kMaxText = 64;
constexpr qsizetype kMaxHost = 255;
constexpr qsizetype kMaxTopic = 200;

// Text a stranger hands us goes by the one rule for callers' names and numbers, whatever the
// way it came.
bool printable(const QString& text) {
    return monitor::isSafeCallerText(text);
}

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
std::optional<QString> textField(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return QString();
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.size() > kMaxText || !printable(text)) {
        return std::nullopt;
    }
    return text;
}

QString isoTime(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

QString defaultTopic(const QString& hostName) {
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
    return !topic.isEmpty() && topic.size() <= kMaxTopic && !topic.contains(QLatin1Char('+')) &&
           !topic.contains(QLatin1Char('#')) && !topic.startsWith(QLatin1Char('$')) &&
           printable(topic);
}

QByteArray callPayload(const CallMessage& call) {
    QJsonObject object;
    object.insert(QStringLiteral("time"), isoTime(call.time));
    object.insert(QStringLiteral("number"), call.caller.numberText());
    object.insert(QStringLiteral("name"), call.caller.name);
    object.insert(QStringLiteral("rings"), call.rings);
    return compact(object);
}

std::optional<CallMessage> parseCall(const QByteArray& payload) {
    const auto object = objectOf(payload);
    if (!object) {
        return std::nullopt;
    }
    const auto number = textField(*object, QStringLiteral("number"));
    const auto name = textField(*object, QStringLiteral("name"));
    const auto time = textField(*object, QStringLiteral("time"));
    const QJsonValue rings = object->value(QStringLiteral("rings"));
    if (!number || !name || !time || (!rings.isUndefined() && !rings.isDouble()) ||
        !object->value(QStringLiteral("number")).isString()) {
        return std::nullopt;
    }
    CallMessage call;
    call.time = QDateTime::fromString(*time, Qt::ISODate);
    if (!call.time.isValid()) {
        return std::nullopt;
    }
    call.rings = rings.toInt();
    call.caller.name = *name;
    if (*number == QStringLiteral("скрыт")) {
        call.caller.kind = monitor::CallerInfo::Number::Withheld;
    } else if (*number == QStringLiteral("недоступен")) {
        call.caller.kind = monitor::CallerInfo::Number::OutOfArea;
    } else if (!number->isEmpty()) {
        call.caller.kind = monitor::CallerInfo::Number::Known;
        call.caller.number = *number;
    }
    return call;
}

QByteArray answeredPayload(const QString& host, const QDateTime& time) {
    QJsonObject object;
    object.insert(QStringLiteral("host"), host);
    object.insert(QStringLiteral("time"), isoTime(time));
    return compact(object);
}

QByteArray ackPayload(const QString& host) {
    QJsonObject object;
    object.insert(QStringLiteral("host"), host);
    return compact(object);
}

std::optional<QString> parseAck(const QByteArray& payload) {
    const auto object = objectOf(payload);
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue host = object->value(QStringLiteral("host"));
    if (!host.isString()) {
        return std::nullopt;
    }
    const QString text = host.toString();
    if (text.isEmpty() || text.size() > kMaxHost || !printable(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<bool> parseAlarm(const QByteArray& payload) {
    if (payload == kAlarmOn) {
        return true;
    }
    if (payload == kAlarmOff) {
        return false;
    }
    return std::nullopt;
}

QList<DiscoveryMessage> discoveryMessages(const QString& baseTopic, const QString& hostName) {
    QString id = defaultTopic(hostName).mid(QStringLiteral("korvanel/").size());
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    id.replace(unsafe, QStringLiteral("_"));
    const Topics topics(baseTopic);
    QJsonObject device;
    device.insert(QStringLiteral("identifiers"), QStringLiteral("korvanel_") + id);
    device.insert(QStringLiteral("name"), QStringLiteral("Korvanel ") + hostName);
    device.insert(QStringLiteral("manufacturer"), QStringLiteral("Quillmark"));
    device.insert(QStringLiteral("model"), QStringLiteral("Korvanel"));

    QJsonObject line;
    line.insert(QStringLiteral("name"), QStringLiteral("Телефонная линия"));
    line.insert(QStringLiteral("unique_id"),
                QStringLiteral("korvanel_") + id + QStringLiteral("_line"));
    line.insert(QStringLiteral("state_topic"), topics.state());
    line.insert(QStringLiteral("payload_on"), QString::fromLatin1(kListening));
    line.insert(QStringLiteral("payload_off"), QString::fromLatin1(kFree));
    // The state topic tells availability too: its last will says "offline".
    line.insert(QStringLiteral("availability_topic"), topics.state());
    line.insert(QStringLiteral("availability_template"),
                QStringLiteral("{{ 'offline' if value == 'offline' else 'online' }}"));
    line.insert(QStringLiteral("device"), device);

    QJsonObject caller;
    caller.insert(QStringLiteral("name"), QStringLiteral("Последний звонок"));
    caller.insert(QStringLiteral("unique_id"),
                  QStringLiteral("korvanel_") + id + QStringLiteral("_caller"));
    caller.insert(QStringLiteral("state_topic"), topics.call());
    caller.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.number }}"));
    caller.insert(QStringLiteral("json_attributes_topic"), topics.call());
    caller.insert(QStringLiteral("icon"), QStringLiteral("mdi:phone-incoming"));
    caller.insert(QStringLiteral("device"), device);

    return {
        {QStringLiteral("homeassistant/binary_sensor/korvanel_") + id +
             QStringLiteral("/line/config"),
         compact(line)},
        {QStringLiteral("homeassistant/sensor/korvanel_") + id + QStringLiteral("/caller/config"),
         compact(caller)}};
}

FollowedAlarm::Step FollowedAlarm::onMessage(const QByteArray& payload) {
    const auto on = parseAlarm(payload);
    if (!on || *on == m_on) {
        return Step::None;
    }
    m_on = *on;
    return m_on ? Step::Raise : Step::End;
}

}  // namespace korvanel::network
