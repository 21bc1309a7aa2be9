// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace korvanel::network {

// The topics under a Korvanel's own topic, such as "korvanel/kitchen".
struct Topics {
    explicit Topics(const QString& baseTopic) : base(baseTopic) {}
    QString state() const { return base + QStringLiteral("/state"); }
    QString alarm() const { return base + QStringLiteral("/alarm"); }
    QString call() const { return base + QStringLiteral("/call"); }
    QString answered() const { return base + QStringLiteral("/answered"); }
    QString event() const { return base + QStringLiteral("/event"); }
    // The two command topics: an answer to the alarm, and listening on or off.
    QString ack() const { return base + QStringLiteral("/ack"); }
    QString set() const { return base + QStringLiteral("/set"); }
    QString base;
};

// "korvanel/<host name>", the host name made safe for a topic (no wildcards, no levels).
QString defaultTopic(const QString& hostName);
// Whether a topic set by the user can be published to and followed: not empty, no
// wildcards, no control characters, not too long.
bool isUsableTopic(const QString& topic);

// Short text of the bus (a host name, a call's id): the characters a caller's name may not
// hold refused (monitor::isCallerName).
bool isPlainText(const QString& text, qsizetype maxLength);

// The payloads of the state topics.
inline const QByteArray kListening = QByteArrayLiteral("listening");
inline const QByteArray kFree = QByteArrayLiteral("free");
inline const QByteArray kOffline = QByteArrayLiteral("offline");
inline const QByteArray kAlarmOn = QByteArrayLiteral("on");
inline const QByteArray kAlarmOff = QByteArrayLiteral("off");

// A call as published: its id (the host whose alarm it is and when that alarm was raised),
// who calls (as far as known), how many rings so far, and whether its alarm is over.
struct CallMessage {
    QString id;
    QDateTime time;  // when the alarm was raised
    monitor::CallerInfo caller;
    int rings = 0;
    bool ended = false;
};
QString callId(const QString& host, const QDateTime& raised);
QByteArray callPayload(const CallMessage& call);
// What another Korvanel published; nothing for anything that is not such a message.
std::optional<CallMessage> parseCall(const QByteArray& payload);

// Who answered, and when.
QByteArray answeredPayload(const QString& host, const QDateTime& time);
// The host that answered, as another Korvanel published it; nothing for anything else.
std::optional<QString> parseAnswered(const QByteArray& payload);

// An answer to a Korvanel's alarm: who gave it and, from a follower, for which call. Without a
// call (a button of a home-automation system) it answers whatever alarm is up.
struct Ack {
    QString host;
    QString call;
};
QByteArray ackPayload(const QString& host, const QString& call);
std::optional<Ack> parseAck(const QByteArray& payload);

// "on" or "off", exactly; nothing for any other payload.
std::optional<bool> parseAlarm(const QByteArray& payload);
// A command to listen or not: "on" or "off" in any case, as the command words take them.
std::optional<bool> parseSwitch(const QByteArray& payload);

// What happened to a call, for the event entities of home-automation systems.
enum class CallEvent { Incoming, Answered, Missed, Blocked };
QByteArray eventPayload(CallEvent event, const CallMessage& call);
struct EventMessage {
    CallEvent event = CallEvent::Incoming;
    CallMessage call;
};
// What another Korvanel published of a call's event; nothing for anything else.
std::optional<EventMessage> parseEvent(const QByteArray& payload);

// The discovery messages that describe a Korvanel to home-automation systems: topic and
// retained payload of each. Every id in them comes from the Korvanel's own topic, so that two
// Korvanels never take each other's place.
struct DiscoveryMessage {
    QString topic;
    QByteArray payload;
};
struct Software {
    QString version;
    QString supportUrl;
};
QString discoveryNodeId(const QString& baseTopic);
QList<DiscoveryMessage> discoveryMessages(const QString& baseTopic, const Software& software);

}  // namespace korvanel::network
