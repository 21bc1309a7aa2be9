// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "network/callmessages.h"
#include "platform/mqttclient.h"

#include <QObject>
#include <QString>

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
    // The followed Korvanel's alarm has come on: raise ours.
    virtual void raiseFollowedAlarm(const QString& topic) = 0;
    // It has gone off: end ours, as its countdown would.
    virtual void endFollowedAlarm() = 0;
    virtual void showFollowedCaller(const monitor::CallerInfo& caller) = 0;
    // A follower answered our alarm: as the "stopsignal" command.
    virtual void acknowledgedRemotely(const QString& host) = 0;
};

// Joins the house's MQTT bus: publishes this Korvanel's line state, alarms and calls, follows
// another Korvanel's alarm, and passes acknowledgements both ways.
class CallNetwork : public QObject {
    Q_OBJECT
public:
    CallNetwork(NetworkHost& host, const QString& hostName, QObject* parent = nullptr);

    // Starts, restarts or stops the connection when the settings change.
    void configure(const NetworkSettings& settings);
    QString topic() const { return m_topics.base; }
    bool isConnected() const { return m_client.isConnected(); }
    platform::MqttClient& client() { return m_client; }

    // What happens here.
    void setListening(bool listening);
    void localAlarmRaised(const CallMessage& call);
    void callUpdated(const CallMessage& call);
    void localAlarmEnded(bool acknowledged, const QString& answeredBy);
    // Whether our alarm stands for the followed one.
    bool followedAlarmOn() const { return m_followed.isOn(); }
    // The user here answered the alarm that following raised: tell the followed Korvanel.
    void acknowledgeFollowed();
    // The program ends: says so ("offline", an alarm of ours "off") and leaves the bus.
    void shutdown();

private:
    void onConnecting();
    void onConnected();
    void onLost();
    void onProblem(platform::MqttClient::Problem problem, const QString& detail);
    void onMessage(const QString& topic, const QByteArray& payload);
    void publishState();

    NetworkHost& m_host;
    QString m_hostName;
    NetworkSettings m_settings;
    Topics m_topics{QString()};
    Topics m_follow{QString()};
    platform::MqttClient m_client;
    FollowedAlarm m_followed;
    bool m_listening = false;
    bool m_localAlarm = false;
    bool m_connectingTold = false;
};

}  // namespace korvanel::network
