// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/callnetwork.h"

#include <QCoreApplication>

namespace korvanel::network {

CallNetwork::CallNetwork(NetworkHost& host, const QString& hostName, QObject* parent)
    : QObject(parent), m_host(host), m_hostName(hostName) {
    connect(&m_client, &platform::MqttClient::connecting, this, &CallNetwork::onConnecting);
    connect(&m_client, &platform::MqttClient::connected, this, &CallNetwork::onConnected);
    connect(&m_client, &platform::MqttClient::connectionLost, this, &CallNetwork::onLost);
    connect(&m_client, &platform::MqttClient::problem, this, &CallNetwork::onProblem);
    connect(&m_client, &platform::MqttClient::messageReceived, this, &CallNetwork::onMessage);
}

void CallNetwork::configure(const NetworkSettings& settings) {
    if (settings == m_settings && (m_client.isStarted() || settings.Host.isEmpty())) {
        return;
    }
    m_client.stop();
    m_settings = settings;
    m_followed = FollowedAlarm();
    m_connectingTold = false;
    const QString own = settings.Topic.trimmed();
    m_topics = Topics(isUsableTopic(own) ? own : defaultTopic(m_hostName));
    const QString follow = settings.Follow.trimmed();
    m_follow = Topics(isUsableTopic(follow) && follow != m_topics.base ? follow : QString());
    if (settings.Host.trimmed().isEmpty()) {
        return;
    }
    QStringList subscriptions{m_topics.ack()};
    if (!m_follow.base.isEmpty()) {
        subscriptions << m_follow.alarm() << m_follow.call();
    }
    m_client.setSubscriptions(subscriptions);
    platform::MqttConfig config;
    config.host = settings.Host.trimmed();
    config.port = settings.Port;
    config.user = settings.User;
    config.password = settings.Password;
    config.tls = settings.TLS;
    config.caFile = settings.CAFile;
    config.clientId = QStringLiteral("korvanel-%1-%2")
                          .arg(m_hostName)
                          .arg(QCoreApplication::applicationPid())
                          .left(64);
    config.willTopic = m_topics.state();
    config.willPayload = kOffline;
    m_client.start(config);
}

void CallNetwork::onConnecting() {
    if (m_connectingTold) {
        return;
    }
    m_connectingTold = true;
    m_host.WriteLog(QStringLiteral("MQTT: подключение к %1:%2")
                        .arg(m_settings.Host.trimmed())
                        .arg(m_settings.Port),
                    2);
}

void CallNetwork::onConnected() {
    m_connectingTold = false;
    m_host.WriteLog(QStringLiteral("MQTT: соединение установлено"), 2);
    publishState();
    m_client.publish(m_topics.alarm(), m_localAlarm ? kAlarmOn : kAlarmOff, true);
    for (const DiscoveryMessage& message : discoveryMessages(m_topics.base, m_hostName)) {
        m_client.publish(message.topic, message.payload, true);
    }
}

void CallNetwork::onLost() {
    m_connectingTold = false;
    m_host.WriteLog(QStringLiteral("MQTT: соединение потеряно"), 2);
}

void CallNetwork::onProblem(platform::MqttClient::Problem problem, const QString& detail) {
    using Problem = platform::MqttClient::Problem;
    switch (problem) {
        case Problem::Credentials:
            m_host.WriteLog(QStringLiteral("MQTT: брокер не принял имя пользователя или пароль"),
                            5);
            break;
        case Problem::Tls:
            m_host.WriteLog(QStringLiteral("MQTT: ошибка защищенного соединения (TLS): ") + detail,
                            5);
            break;
        case Problem::Refused:
            m_host.WriteLog(QStringLiteral("MQTT: брокер отказал в подключении: ") + detail, 5);
            break;
        case Problem::Unreachable:
        case Problem::None:
            break;
    }
}

void CallNetwork::publishState() {
    m_client.publish(m_topics.state(), m_listening ? kListening : kFree, true);
}

void CallNetwork::setListening(bool listening) {
    m_listening = listening;
    publishState();
}

void CallNetwork::localAlarmRaised(const CallMessage& call) {
    m_localAlarm = true;
    m_client.publish(m_topics.alarm(), kAlarmOn, true);
    m_client.publish(m_topics.call(), callPayload(call), true);
}

void CallNetwork::callUpdated(const CallMessage& call) {
    m_client.publish(m_topics.call(), callPayload(call), true);
}

void CallNetwork::localAlarmEnded(bool acknowledged, const QString& answeredBy) {
    if (!m_localAlarm) {
        return;
    }
    m_localAlarm = false;
    if (acknowledged) {
        m_client.publish(m_topics.answered(),
                         answeredPayload(answeredBy, QDateTime::currentDateTime()), false);
    }
    m_client.publish(m_topics.alarm(), kAlarmOff, true);
}

void CallNetwork::acknowledgeFollowed() {
    if (!m_follow.base.isEmpty() && m_followed.isOn()) {
        m_client.publish(m_follow.ack(), ackPayload(m_hostName), false);
    }
}

void CallNetwork::shutdown() {
    if (m_localAlarm) {
        m_client.publish(m_topics.alarm(), kAlarmOff, true);
        m_localAlarm = false;
    }
    m_client.publish(m_topics.state(), kOffline, true);
    m_client.stop();
}

void CallNetwork::onMessage(const QString& topic, const QByteArray& payload) {
    if (!m_follow.base.isEmpty() && topic == m_follow.alarm()) {
        switch (m_followed.onMessage(payload)) {
            case FollowedAlarm::Step::Raise:
                m_host.raiseFollowedAlarm(m_follow.base);
                break;
            case FollowedAlarm::Step::End:
                m_host.endFollowedAlarm();
                break;
            case FollowedAlarm::Step::None:
                break;
        }
        return;
    }
    if (!m_follow.base.isEmpty() && topic == m_follow.call()) {
        if (const auto call = parseCall(payload)) {
            m_host.showFollowedCaller(call->caller);
        }
        return;
    }
    if (topic == m_topics.ack()) {
        if (const auto host = parseAck(payload)) {
            m_host.acknowledgedRemotely(*host);
        }
    }
}

}  // namespace korvanel::network
