// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/callnetwork.h"

#include <QCoreApplication>

#include <algorithm>

namespace korvanel::network {

namespace {

// Builds the log reason for a TLS problem; the certificate file causes append the detail, the name
// mismatch names the configured host, a missing certificate names the port, and any other problem
// returns the detail unchanged.
QString tlsCause(platform::MqttClient::Problem problem, const QString& detail,
                 const NetworkSettings& settings) {
    using Problem = platform::MqttClient::Problem;
    switch (problem) {
        case Problem::TlsCaFileMissing:
            return QStringLiteral("файл удостоверяющего центра не найден: ") + detail;
        case Problem::TlsCaFileUnreadable:
            return QStringLiteral("файл удостоверяющего центра не читается: ") + detail;
        case Problem::TlsCaFileInvalid:
            return QStringLiteral("в файле нет сертификата удостоверяющего центра: ") + detail;
        case Problem::TlsNotTrusted:
            return QStringLiteral(
                "сертификат брокера не заверен доверенным удостоверяющим центром");
        case Problem::TlsNameMismatch:
            return QStringLiteral("сертификат брокера выдан не на имя ") + settings.Host.trimmed();
        case Problem::TlsExpired:
            return QStringLiteral("срок действия сертификата брокера истек");
        case Problem::TlsNotYetValid:
            return QStringLiteral("сертификат брокера еще не действителен");
        case Problem::TlsNoCertificate:
            return QStringLiteral("брокер не прислал сертификат (нет TLS на порту %1?)")
                .arg(settings.Port);
        default:
            return detail;
    }
}

}  // namespace

CallNetwork::CallNetwork(NetworkHost& host, const QString& hostName, platform::Clock& clock,
                         QObject* parent)
    : QObject(parent),
      m_host(host),
      m_hostName(hostName),
      m_clock(clock),
      m_followTimer(clock.timer(platform::TimerMode::SingleShot, [this] { onFollowTime(); })),
      m_switchTimer(clock.timer(platform::TimerMode::SingleShot,
                                [this] {
                                    // Exchange clears the wanted switch before acting, so a timer
                                    // firing with nothing pending does nothing, and the switch
                                    // time is recorded so the gap counts from it.
                                    if (const auto on =
                                            std::exchange(m_switchWanted, std::nullopt)) {
                                        m_lastSwitch = nowMs();
                                        m_host.switchListening(*on);
                                    }
                                })),
      m_followedHistory(hostName) {
    connect(&m_client, &platform::MqttClient::connecting, this, &CallNetwork::onConnecting);
    connect(&m_client, &platform::MqttClient::connected, this, &CallNetwork::onConnected);
    connect(&m_client, &platform::MqttClient::connectionLost, this, &CallNetwork::onLost);
    // A stable connection lets the next loss be logged again.
    connect(&m_client, &platform::MqttClient::connectionStable, this,
            [this] { m_lossTold = false; });
    connect(&m_client, &platform::MqttClient::problem, this, &CallNetwork::onProblem);
    connect(&m_client, &platform::MqttClient::messageReceived, this, &CallNetwork::onMessage);
    connect(&m_client, &platform::MqttClient::delivered, this, &CallNetwork::onDelivered);
    connect(&m_client, &platform::MqttClient::refused, this, &CallNetwork::onRefused);
    connect(&m_client, &platform::MqttClient::keptDropped, this, [this] {
        m_host.WriteLog(QStringLiteral("MQTT: пока нет связи с брокером, хранятся только "
                                       "последние %1 сообщений, более ранние отброшены")
                            .arg(platform::MqttClient::kMaxKept),
                        5);
    });
}

void CallNetwork::configure(const NetworkSettings& settings) {
    // Unchanged settings return early only when the client already runs or there is no host to
    // start; unchanged settings with a stopped client and a host restart the connection.
    if (settings == m_settings && (m_client.isStarted() || settings.Host.isEmpty())) {
        return;
    }
    m_client.stop();
    m_settings = settings;
    // Everything tied to the old connection or topics is dropped: followed state, pending ack,
    // pending switch, refused topics and the logged-once flags.
    m_followed = FollowedCalls();
    m_followTimer->stop();
    m_ack.reset();
    m_switchTimer->stop();
    m_switchWanted.reset();
    m_refusedTopics.clear();
    m_followedOffline = false;
    m_connectingTold = false;
    m_connectedTold = false;
    m_lossTold = false;
    const QString own = settings.Topic.trimmed();
    m_topics = Topics(isUsableTopic(own) ? own : defaultTopic(m_hostName));
    const QString follow = settings.Follow.trimmed();
    // Following is off when the topic is unusable or equals our own, so a Korvanel never follows
    // itself.
    const Topics followed(isUsableTopic(follow) && follow != m_topics.base ? follow : QString());
    if (followed.base != m_follow.base) {
        // The desk followed until now will not tell us how its calls end.
        tellFollowed(m_followedHistory.forgetDesk());
    }
    m_followedHistory.forgetAnswers();
    m_follow = followed;
    // No host: the client stays stopped and only the topics are set.
    if (settings.Host.trimmed().isEmpty()) {
        return;
    }
    QStringList subscriptions{m_topics.ack(), m_topics.set()};
    if (!m_follow.base.isEmpty()) {
        // The call first: its retained message is then known when the alarm's comes.
        subscriptions << m_follow.call() << m_follow.alarm() << m_follow.state()
                      << m_follow.answered() << m_follow.event();
    }
    m_client.setSubscriptions(subscriptions);
    platform::MqttConfig config;
    config.host = settings.Host.trimmed();
    config.port = settings.Port;
    config.user = settings.User;
    config.password = settings.Password;
    config.tls = settings.TLS;
    config.caFile = settings.CAFile;
    // Its own topic tells one Korvanel from another, on one host too.
    config.clientId = QStringLiteral("korvanel-%1-%2")
                          .arg(QCoreApplication::applicationPid())
                          .arg(discoveryNodeId(m_topics.base))
                          .left(64);
    config.willTopic = m_topics.state();
    // If the connection drops uncleanly the broker publishes "offline" on our state topic, which
    // followers read in onMessage.
    config.willPayload = kOffline;
    m_client.start(config);
}

void CallNetwork::onConnecting() {
    // Logged once until a loss resets the flag, so reconnect attempts do not fill the log.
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
    // What the followed Korvanel is doing now comes again from what the broker holds.
    m_followed.resync();
    if (!m_connectedTold) {
        m_connectedTold = true;
        m_host.WriteLog(QStringLiteral("MQTT: соединение установлено"), 2);
    }
    publishState();
    // The broker may have forgotten everything: what is true now is told again, a call
    // before its alarm.
    if (!m_lastCallPayload.isEmpty()) {
        m_client.publish(m_topics.call(), m_lastCallPayload, true);
    }
    // Published after the call, so a follower that gets both holds the call before the alarm that
    // belongs to it.
    m_client.publish(m_topics.alarm(), m_localAlarm ? kAlarmOn : kAlarmOff, true);
    for (const DiscoveryMessage& message : discoveryMessages(m_topics.base, m_software)) {
        m_client.publish(message.topic, message.payload, true);
    }
    if (m_ack) {
        // A pending ack is sent again when the followed alarm's retained "on" arrives; the id is
        // cleared so a delivery report for the old message cannot match.
        m_ack->awaitingAlarm = true;
        m_ack->messageId = -1;
    }
}

void CallNetwork::onLost() {
    // Whatever was said meanwhile is not heard: what we believe of the followed alarm is
    // taken afresh on the next connection, and ours no longer waits for it.
    m_followed.resync();
    tellHold();
    if (m_lossTold) {
        return;
    }
    // One line for a series of short connections; the next attempt and connection are
    // told once more.
    m_lossTold = true;
    m_connectingTold = false;
    m_connectedTold = false;
    m_host.WriteLog(QStringLiteral("MQTT: соединение потеряно"), 2);
}

// Each message is logged at level 5; Problem::None logs nothing and any other problem is treated
// as TLS.
void CallNetwork::onProblem(platform::MqttClient::Problem problem, const QString& detail) {
    using Problem = platform::MqttClient::Problem;
    switch (problem) {
        case Problem::None:
            break;
        case Problem::Credentials:
            m_host.WriteLog(QStringLiteral("MQTT: брокер не принял имя пользователя или пароль"),
                            5);
            break;
        case Problem::Refused:
            m_host.WriteLog(QStringLiteral("MQTT: брокер отказал в подключении: ") + detail, 5);
            break;
        case Problem::Unreachable:
            m_host.WriteLog(QStringLiteral("MQTT: брокер недоступен: %1:%2")
                                .arg(m_settings.Host.trimmed())
                                .arg(m_settings.Port),
                            5);
            break;
        default:
            m_host.WriteLog(QStringLiteral("MQTT: ошибка защищенного соединения (TLS): ") +
                                tlsCause(problem, detail, m_settings),
                            5);
            break;
    }
}

void CallNetwork::onDelivered(int messageId) {
    // The pending ack is kept until the broker confirms that very message.
    if (m_ack && m_ack->messageId == messageId) {
        m_ack.reset();
    }
}

void CallNetwork::onRefused(int messageId, const QString& topic) {
    if (m_ack && m_ack->messageId == messageId) {
        // Sending it again would be refused again.
        m_ack.reset();
    }
    // Each refused topic is logged once per configuration, since configure clears the set.
    if (!m_refusedTopics.contains(topic)) {
        m_refusedTopics.insert(topic);
        m_host.WriteLog(QStringLiteral("MQTT: брокер не разрешил публикацию в ") + topic, 5);
    }
}

void CallNetwork::publishState() {
    m_client.publish(m_topics.state(), m_listening ? kListening : kFree, true);
}

void CallNetwork::publishCall() {
    // The payload is kept for republishing on reconnect and for callUpdated's comparison.
    m_lastCallPayload = callPayload(m_localCall);
    m_client.publish(m_topics.call(), m_lastCallPayload, true);
}

void CallNetwork::setListening(bool listening) {
    m_listening = listening;
    publishState();
}

void CallNetwork::localAlarmRaised(const CallMessage& call) {
    m_localAlarm = true;
    m_localCall = call;
    m_localCall.id = callId(m_hostName, call.time);
    m_localCall.ended = false;
    // The call before its alarm, so that a follower knows the call the alarm belongs to.
    publishCall();
    m_client.publish(m_topics.alarm(), kAlarmOn, true);
    // The event goes through post, not the retained publish used for call and alarm.
    m_client.post(m_topics.event(), eventPayload(CallEvent::Incoming, m_localCall));
}

void CallNetwork::callUpdated(const CallMessage& call) {
    // Updates outside an alarm are ignored; only caller and rings are taken, so the id and raise
    // time stay those of the alarm.
    if (!m_localAlarm) {
        return;
    }
    m_localCall.caller = call.caller;
    m_localCall.rings = call.rings;
    // Republished only when the bytes differ: rings going from 2 to 3 publishes, the same caller
    // and rings again do not.
    if (callPayload(m_localCall) != m_lastCallPayload) {
        publishCall();
    }
}

void CallNetwork::localAlarmEnded(bool acknowledged, const QString& answeredBy,
                                  bool answeredElsewhere) {
    if (!m_localAlarm) {
        return;
    }
    m_localAlarm = false;
    m_client.publish(m_topics.alarm(), kAlarmOff, true);
    m_localCall.ended = true;
    publishCall();
    // An answered message is posted only for an acknowledgement here; the event says Answered for
    // that or for an answer elsewhere, and Missed otherwise.
    if (acknowledged) {
        m_client.post(m_topics.answered(),
                      answeredPayload(answeredBy, QDateTime::currentDateTime()));
    }
    m_client.post(
        m_topics.event(),
        eventPayload(acknowledged || answeredElsewhere ? CallEvent::Answered : CallEvent::Missed,
                     m_localCall));
}

void CallNetwork::localCallBlocked(const CallMessage& call) {
    CallMessage event = call;
    // A blocked call during an alarm ends that alarm and reports under its id; otherwise it gets
    // an id of its own from the call time.
    if (m_localAlarm) {
        m_localAlarm = false;
        m_client.publish(m_topics.alarm(), kAlarmOff, true);
        m_localCall.ended = true;
        publishCall();
        event = m_localCall;
    } else {
        event.id = callId(m_hostName, call.time);
    }
    // The blocked event carries an empty caller, and it is published unretained.
    event.caller = {};
    m_client.publish(m_topics.event(), eventPayload(CallEvent::Blocked, event), false);
}

void CallNetwork::acknowledgeFollowed() {
    // Nothing is sent unless a desk is followed and its alarm is up.
    if (m_follow.base.isEmpty() || !m_followed.isRaised()) {
        return;
    }
    m_ack = PendingAck{m_follow.ack(), ackPayload(m_hostName, m_followed.callId())};
    m_followedHistory.answeredHere(m_followed.callId());
    sendAck();
}

void CallNetwork::sendAck() {
    int messageId = -1;
    // If publishing reports failure, awaitingAlarm stays set so the next alarm message from the
    // followed desk triggers another try.
    if (m_client.publish(m_ack->topic, m_ack->payload, false, &messageId)) {
        m_ack->messageId = messageId;
        m_ack->awaitingAlarm = false;
    } else {
        m_ack->awaitingAlarm = true;
    }
}

void CallNetwork::shutdown() {
    // An alarm still up ends unacknowledged, so its event says Missed; "offline" is published
    // before stopping so the state does not depend on the broker sending the will.
    localAlarmEnded(false, QString());
    m_client.publish(m_topics.state(), kOffline, true);
    m_client.stop();
}

void CallNetwork::onMessage(const QString& topic, const QByteArray& payload, bool retained) {
    if (!m_follow.base.isEmpty() && topic == m_follow.alarm()) {
        const auto on = parseAlarm(payload);
        // These checks read the followed state before onAlarm applies the payload: an "off", or an
        // alarm not raised, drops the pending ack; an "on" while it waits resends it.
        if (on && m_ack && (!*on || !m_followed.isRaised())) {
            // That alarm is over: nothing is left to answer.
            m_ack.reset();
        } else if (on && m_ack && m_ack->awaitingAlarm) {
            sendAck();
        }
        apply(m_followed.onAlarm(payload, nowMs()));
        return;
    }
    if (!m_follow.base.isEmpty() && topic == m_follow.call()) {
        if (const auto call = parseCall(payload)) {
            apply(m_followed.onCall(*call, nowMs()));
            // Payloads that parseCall refuses are ignored entirely.
            tellFollowed(m_followedHistory.onCall(*call, retained, nowMs(), m_clock.wallTime()));
        }
        return;
    }
    if (!m_follow.base.isEmpty() && topic == m_follow.answered()) {
        if (const auto host = parseAnswered(payload)) {
            m_followedHistory.onAnswered(*host, nowMs());
        }
        return;
    }
    if (!m_follow.base.isEmpty() && topic == m_follow.event()) {
        if (const auto event = parseEvent(payload)) {
            tellFollowed(m_followedHistory.onEvent(*event, nowMs(), m_clock.wallTime()));
        }
        return;
    }
    if (!m_follow.base.isEmpty() && topic == m_follow.state()) {
        // Its last will: it is gone, and nothing it said still holds our alarm up.
        m_followedOffline = payload == kOffline;
        tellHold();
        if (m_followedOffline) {
            tellFollowed(m_followedHistory.deskGone());
        }
        return;
    }
    if (topic == m_topics.ack()) {
        // An answer names the call it is for; one that names another call is too late.
        const auto ack = parseAck(payload);
        // An ack counts only while our alarm is up, and only if it names no call or the current
        // call's id.
        if (ack && m_localAlarm && (ack->call.isEmpty() || ack->call == m_localCall.id)) {
            m_host.acknowledgedRemotely(ack->host);
        }
        return;
    }
    if (topic == m_topics.set()) {
        if (const auto on = parseSwitch(payload)) {
            switchFromBus(*on);
        }
    }
}

void CallNetwork::tellFollowed(const QList<FollowedCallNews>& news) {
    for (const FollowedCallNews& one : news) {
        m_host.followedCallNews(m_follow.base, one);
    }
}

void CallNetwork::tellFollowed(const FollowedHistory::Result& result) {
    if (result.tellFlood) {
        m_host.WriteLog(
            QStringLiteral("MQTT: звонки от %1 приходят слишком часто, лишние не записаны")
                .arg(m_follow.base),
            5);
    }
    tellFollowed(result.news);
}

void CallNetwork::switchFromBus(bool on) {
    // Each switch opens or closes the port and asks the modem: a flood of them must not keep
    // the program busy.
    const qint64 now = nowMs();
    // Example: with the last switch at t and a request at t plus 300 ms inside the gap, the timer
    // is set for the rest of the gap; later requests only overwrite the wanted state, so the last
    // one wins when the timer fires.
    if (!m_lastSwitch || now - *m_lastSwitch >= kMinSwitchGapMs) {
        m_lastSwitch = now;
        m_switchWanted.reset();
        m_switchTimer->stop();
        m_host.switchListening(on);
        return;
    }
    if (!m_switchWanted) {
        m_switchTimer->start(platform::Milliseconds(*m_lastSwitch + kMinSwitchGapMs - now));
    }
    m_switchWanted = on;
}

void CallNetwork::onFollowTime() {
    apply(m_followed.onTime(nowMs()));
}

void CallNetwork::apply(const FollowedCalls::Actions& actions) {
    // Order matters: the ending alarm is closed before a new one is raised, then the caller is
    // shown and programs started.
    if (actions.tellFlood) {
        m_host.WriteLog(QStringLiteral("MQTT: сигналы от %1 приходят слишком часто, лишние "
                                       "пропущены")
                            .arg(m_follow.base),
                        5);
    }
    // An alarm that ends makes way for the one raised with it.
    if (actions.end) {
        m_host.endFollowedAlarm();
    }
    if (actions.raise) {
        m_host.raiseFollowedAlarm(m_follow.base);
    }
    if (actions.caller) {
        m_host.showFollowedCaller(*actions.caller);
    }
    if (actions.startPrograms) {
        m_host.startFollowedPrograms();
    }
    tellHold();
    if (const auto deadline = m_followed.nextDeadline()) {
        // The timer is set for the nearest deadline, and a deadline already past fires at once
        // rather than with a negative delay.
        m_followTimer->start(platform::Milliseconds(std::max<qint64>(0, *deadline - nowMs())));
    } else {
        m_followTimer->stop();
    }
}

void CallNetwork::tellHold() {
    // The followed alarm holds ours only while connected, the followed desk is not offline, and
    // its alarm is both on and raised.
    m_host.holdFollowedAlarm(m_client.isConnected() && !m_followedOffline && m_followed.isOn() &&
                             m_followed.isRaised());
}

}  // namespace korvanel::network
