// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"

#include <QByteArray>
#include <QDateTime>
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
    QString ack() const { return base + QStringLiteral("/ack"); }
    QString base;
};

// "korvanel/<host name>", the host name made safe for a topic (no wildcards, no levels).
QString defaultTopic(const QString& hostName);
// Whether a topic set by the user can be published to and followed: not empty, no
// wildcards, no control characters, not too long.
bool isUsableTopic(const QString& topic);

// The payloads of the state topics.
inline const QByteArray kListening = QByteArrayLiteral("listening");
inline const QByteArray kFree = QByteArrayLiteral("free");
inline const QByteArray kOffline = QByteArrayLiteral("offline");
inline const QByteArray kAlarmOn = QByteArrayLiteral("on");
inline const QByteArray kAlarmOff = QByteArrayLiteral("off");

// A call as published: when, who (as far as known) and how many rings so far.
struct CallMessage {
    QDateTime time;
    monitor::CallerInfo caller;
    int rings = 0;
};
QByteArray callPayload(const CallMessage& call);
// What another Korvanel published; nothing for anything that is not such a message.
std::optional<CallMessage> parseCall(const QByteArray& payload);

// Who answered, and when.
QByteArray answeredPayload(const QString& host, const QDateTime& time);
// A follower's acknowledgement, naming its host.
QByteArray ackPayload(const QString& host);
std::optional<QString> parseAck(const QByteArray& payload);

// "on" or "off", exactly; nothing for any other payload.
std::optional<bool> parseAlarm(const QByteArray& payload);

// The discovery messages that make the line's state a binary sensor and the last caller a
// sensor for home-automation systems: topic and retained payload of each.
struct DiscoveryMessage {
    QString topic;
    QByteArray payload;
};
QList<DiscoveryMessage> discoveryMessages(const QString& baseTopic, const QString& hostName);

// Follows another Korvanel's alarm: only a change from not-on to "on" raises, only a change
// from "on" to "off" ends; repeats (a retained message after a reconnection) and junk do
// nothing.
class FollowedAlarm {
public:
    enum class Step { None, Raise, End };
    Step onMessage(const QByteArray& payload);
    bool isOn() const { return m_on; }

private:
    bool m_on = false;
};

}  // namespace korvanel::network
