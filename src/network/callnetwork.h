// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "network/callmessages.h"
#include "network/followedcalls.h"
#include "network/followedhistory.h"
#include "platform/clock.h"
#include "platform/mqttclient.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace korvanel::network {

// The [MQTT] settings.
struct NetworkSettings {
    QString Host;  // empty: the network is off
    int Port = 1883;
    QString User;
    QString Password;
    bool TLS = false;
    QString CAFile;
    QString Topic;   // empty: korvanel/<host name>
    QString Follow;  // the topic of another Korvanel to follow; empty: none
    bool operator==(const NetworkSettings&) const = default;
};

// What the network needs of the main window.
class NetworkHost {
public:
    virtual ~NetworkHost() = default;
    virtual void WriteLog(const QString& text, int level) = 0;
    // The followed Korvanel's alarm has come on: raise ours. Its incoming-call programs wait
    // for startFollowedPrograms().
    virtual void raiseFollowedAlarm(const QString& topic) = 0;
    // Who calls, as the message of that alarm's call tells it.
    virtual void showFollowedCaller(const monitor::CallerInfo& caller) = 0;
    // The call's message has come, or waiting for it is over.
    virtual void startFollowedPrograms() = 0;
    // It has gone off: end ours, as its countdown would.
    virtual void endFollowedAlarm() = 0;
    // Ours stays up as long as the followed alarm is heard to be on (true); when its desk
    // falls silent (the bus is lost, it has gone offline) ours counts its own `Close after`
    // down from then (false).
    virtual void holdFollowedAlarm(bool hold) = 0;
    // A follower or a home-automation button answered our alarm: as the "stopsignal" command.
    virtual void acknowledgedRemotely(const QString& host) = 0;
    // Listening on or off from the bus, as the command words "on" and "off".
    virtual void switchListening(bool on) = 0;
    // News of a call of the followed Korvanel (`topic`).
    virtual void followedCallNews(const QString& topic, const FollowedCallNews& news) {
        Q_UNUSED(topic);
        Q_UNUSED(news);
    }
};

// Joins the house's MQTT bus: publishes this Korvanel's line state, alarms, calls and their
// events, describes itself to home-automation systems, follows another Korvanel's alarm, and
// passes answers both ways. The two command topics under its own topic (ack and set) are the
// only ones it obeys.
class CallNetwork : public QObject {
    Q_OBJECT
public:
    // Following keeps its time by `clock`.
    CallNetwork(NetworkHost& host, const QString& hostName, platform::Clock& clock,
                QObject* parent = nullptr);

    // What the discovery messages tell of the program.
    void setSoftware(const Software& software) { m_software = software; }
    // Starts, restarts or stops the connection when the settings change.
    void configure(const NetworkSettings& settings);
    QString topic() const { return m_topics.base; }
    bool isConnected() const { return m_client.isConnected(); }
    platform::MqttClient& client() { return m_client; }

    // What happens here. `call.time` is when the alarm was raised.
    void setListening(bool listening);
    void localAlarmRaised(const CallMessage& call);
    void callUpdated(const CallMessage& call);
    // `answeredElsewhere`: the call was answered at a telephone of the house, not here; its
    // event is "answered", but no one answered the alarm.
    void localAlarmEnded(bool acknowledged, const QString& answeredBy,
                         bool answeredElsewhere = false);
    // A call the user does not want to hear: no alarm and no caller go out, only the event
    // "blocked" (without the caller); an alarm of ours still up for it goes off.
    void localCallBlocked(const CallMessage& call);
    // Whether our alarm stands for the followed one.
    bool followedAlarmOn() const { return m_followed.isRaised(); }
    // The user here answered the alarm that following raised: tell the followed Korvanel.
    // The answer is kept until the broker has it, and sent again after a lost connection
    // while that alarm is still up.
    void acknowledgeFollowed();
    bool answerPending() const { return m_ack.has_value(); }
    // The program ends: says so ("offline", an alarm of ours "off") and leaves the bus.
    void shutdown();

private:
    struct PendingAck {
        QString topic;
        QByteArray payload;
        int messageId = -1;
        // Sent again once the followed alarm is heard to be on after a reconnection.
        bool awaitingAlarm = false;
    };

    void onConnecting();
    void onConnected();
    void onLost();
    void onProblem(platform::MqttClient::Problem problem, const QString& detail);
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void onDelivered(int messageId);
    void onRefused(int messageId, const QString& topic);
    void onFollowTime();
    // The followed desk's calls, for the history.
    void tellFollowed(const QList<FollowedCallNews>& news);
    void tellFollowed(const FollowedHistory::Result& result);
    void switchFromBus(bool on);
    void apply(const FollowedCalls::Actions& actions);
    void tellHold();
    void sendAck();
    void publishState();
    void publishCall();
    qint64 nowMs() const { return m_clock.now().count(); }

    NetworkHost& m_host;
    QString m_hostName;
    platform::Clock& m_clock;
    Software m_software;
    NetworkSettings m_settings;
    Topics m_topics{QString()};
    Topics m_follow{QString()};
    platform::MqttClient m_client;
    FollowedCalls m_followed;
    std::unique_ptr<platform::Timer> m_followTimer;
    // Listening is switched from the bus at most once per kMinSwitchGapMs; of the words that
    // come faster, the last counts.
    static constexpr qint64 kMinSwitchGapMs = 2000;
    std::unique_ptr<platform::Timer> m_switchTimer;
    std::optional<bool> m_switchWanted;
    std::optional<qint64> m_lastSwitch;
    std::optional<PendingAck> m_ack;
    FollowedHistory m_followedHistory;
    CallMessage m_localCall;
    QByteArray m_lastCallPayload;
    QSet<QString> m_refusedTopics;
    bool m_listening = false;
    bool m_localAlarm = false;
    // The followed Korvanel's last will has been heard.
    bool m_followedOffline = false;
    // Each told once per series of failed or short connections.
    bool m_connectingTold = false;
    bool m_connectedTold = false;
    bool m_lossTold = false;
};

}  // namespace korvanel::network
