// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mqttclient.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <mosquitto.h>

namespace korvanel::platform {

namespace {

// CONNACK return codes of MQTT 3.1.1 that say who we are is not accepted.
constexpr int kBadCredentials = 4;
constexpr int kNotAuthorised = 5;

QString errorText(int rc) {
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

MqttClient::MqttClient(QObject* parent) : QObject(parent) {
    static const bool libraryReady = [] { return mosquitto_lib_init() == MOSQ_ERR_SUCCESS; }();
    Q_UNUSED(libraryReady);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &MqttClient::lookUp);
    connect(&m_keepAlive, &QTimer::timeout, this, &MqttClient::keepAlive);
}

MqttClient::~MqttClient() {
    stop();
}

void MqttClient::setReconnectDelays(int firstMs, int maxMs) {
    m_firstDelayMs = firstMs;
    m_maxDelayMs = maxMs;
    m_delayMs = firstMs;
}

void MqttClient::start(const MqttConfig& config) {
    stop();
    if (config.host.isEmpty()) {
        return;
    }
    m_config = config;
    m_delayMs = m_firstDelayMs;
    m_lastProblem = Problem::None;
    m_everConnected = false;
    m_mosq = mosquitto_new(config.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        report(Problem::Refused, QStringLiteral("no memory"));
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnectCallback);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessageCallback);
    if (!config.user.isEmpty()) {
        const QByteArray password = config.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, config.user.toUtf8().constData(),
                                  config.password.isEmpty() ? nullptr : password.constData());
    }
    if (config.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (config.caFile.isEmpty()) {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(m_mosq, config.caFile.toLocal8Bit().constData(), nullptr,
                                   nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            report(Problem::Tls, errorText(rc));
            destroyClient();
            return;
        }
    }
    if (!config.willTopic.isEmpty()) {
        mosquitto_will_set(m_mosq, config.willTopic.toUtf8().constData(),
                           static_cast<int>(config.willPayload.size()),
                           config.willPayload.constData(), 1, true);
    }
    lookUp();
}

void MqttClient::stop() {
    m_reconnect.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (!m_mosq) {
        return;
    }
    if (m_connected) {
        // A goodbye: the broker then keeps the last will to itself.
        mosquitto_disconnect(m_mosq);
    }
    destroyClient();
}

void MqttClient::destroyClient() {
    unwatchSocket();
    m_keepAlive.stop();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_connected = false;
}

void MqttClient::lookUp() {
    if (!m_mosq) {
        return;
    }
    Q_EMIT connecting();
    // Looked up on the side, so that a slow name service never holds the program up.
    m_lookupId = QHostInfo::lookupHost(m_config.host, this, &MqttClient::hostLookedUp);
}

void MqttClient::hostLookedUp(const QHostInfo& info) {
    m_lookupId = -1;
    if (!m_mosq) {
        return;
    }
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        lost(Problem::Unreachable, info.errorString());
        return;
    }
    // With TLS the certificate is checked against the name, so the library gets the name
    // (and finds it in the resolver's cache); otherwise the address found.
    connectTo(m_config.tls ? m_config.host : info.addresses().first().toString());
}

void MqttClient::connectTo(const QString& address) {
    // Whatever the library said of the last connection (its goodbye included) is done with.
    m_connectResult = -1;
    m_disconnected = false;
    m_inbox.clear();
    const int rc = mosquitto_connect_async(m_mosq, address.toUtf8().constData(), m_config.port,
                                           m_config.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc == MOSQ_ERR_TLS ? Problem::Tls : Problem::Unreachable, errorText(rc));
        return;
    }
    watchSocket();
    afterLoop(MOSQ_ERR_SUCCESS);
}

void MqttClient::watchSocket() {
    unwatchSocket();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        return;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::readable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::writable);
    // The library sends its ping when it is due; a quarter of the keep-alive keeps it in time.
    m_keepAlive.start(std::max(1, m_config.keepAliveSeconds) * 1000 / 4);
}

void MqttClient::unwatchSocket() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
}

void MqttClient::updateWriteInterest() {
    if (m_writeNotifier && m_mosq) {
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
    }
}

void MqttClient::readable() {
    if (m_mosq) {
        afterLoop(mosquitto_loop_read(m_mosq, 1));
    }
}

void MqttClient::writable() {
    if (m_mosq) {
        afterLoop(mosquitto_loop_write(m_mosq, 1));
    }
}

void MqttClient::keepAlive() {
    if (m_mosq) {
        afterLoop(mosquitto_loop_misc(m_mosq));
    }
}

void MqttClient::afterLoop(int rc) {
    if (!m_mosq) {
        return;
    }
    const int result = std::exchange(m_connectResult, -1);
    if (result == 0) {
        m_connected = true;
        m_everConnected = true;
        m_delayMs = m_firstDelayMs;
        m_lastProblem = Problem::None;
        for (const QString& topic : std::as_const(m_subscriptions)) {
            mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
        }
        Q_EMIT connected();
        if (!m_mosq) {
            return;
        }
    } else if (result > 0) {
        const bool credentials = result == kBadCredentials || result == kNotAuthorised;
        lost(credentials ? Problem::Credentials : Problem::Refused,
             QString::fromUtf8(mosquitto_connack_string(result)));
        return;
    }
    const auto inbox = std::exchange(m_inbox, {});
    for (const auto& [topic, payload] : inbox) {
        Q_EMIT messageReceived(topic, payload);
        if (!m_mosq) {
            return;
        }
    }
    const bool disconnected = std::exchange(m_disconnected, false);
    if (rc != MOSQ_ERR_SUCCESS || disconnected || mosquitto_socket(m_mosq) < 0) {
        const bool tls = rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE;
        lost(tls ? Problem::Tls : Problem::Unreachable, errorText(rc));
        return;
    }
    updateWriteInterest();
}

void MqttClient::lost(Problem problem, const QString& detail) {
    const bool wasConnected = m_connected;
    m_connected = false;
    unwatchSocket();
    m_keepAlive.stop();
    if (m_mosq && mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
    }
    if (wasConnected) {
        Q_EMIT connectionLost();
    }
    // A broker that is away is no news after the first time; refusals and TLS trouble are.
    if (problem != Problem::Unreachable || !m_everConnected || wasConnected) {
        report(problem, detail);
    }
    scheduleReconnect();
}

void MqttClient::scheduleReconnect() {
    if (!m_mosq) {
        return;
    }
    m_reconnect.start(m_delayMs);
    m_delayMs = std::min(m_delayMs * 2, m_maxDelayMs);
}

void MqttClient::report(Problem problem, const QString& detail) {
    if (problem == m_lastProblem) {
        return;
    }
    m_lastProblem = problem;
    Q_EMIT this->problem(problem, detail);
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!m_connected || !m_mosq) {
        return false;
    }
    const int rc =
        mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), 1, retain);
    updateWriteInterest();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::subscribe(const QString& topic) {
    if (m_subscriptions.contains(topic)) {
        return;
    }
    m_subscriptions.append(topic);
    if (m_connected && m_mosq) {
        mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
        updateWriteInterest();
    }
}

void MqttClient::onConnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttClient*>(self)->m_connectResult = rc;
}

void MqttClient::onDisconnectCallback(mosquitto*, void* self, int) {
    static_cast<MqttClient*>(self)->m_disconnected = true;
}

void MqttClient::onMessageCallback(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    client->m_inbox.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen)});
}

}  // namespace korvanel::platform
