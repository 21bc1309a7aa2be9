// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mqttclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <utility>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace korvanel::platform {

namespace {

// CONNACK codes that say who we are is not accepted: 3.1.1's and 5's.
bool refusesCredentials(int rc) {
    return rc == 4 || rc == 5 || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
           rc == MQTT_RC_NOT_AUTHORIZED;
}

// Reason codes from 0x80 on are refusals.
constexpr int kFirstRefusal = 0x80;
// Messages the broker never answered are forgotten beyond this many.
constexpr qsizetype kMaxInFlight = 256;
constexpr int kStableMs = 60000;
// A broker that has not answered by then is not going to (a silent port, a dropped packet).
constexpr int kConnectTimeoutMs = 15000;
// How long a goodbye may hold the program up when the broker does not answer it.
constexpr int kGoodbyeMs = 1000;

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
    m_stable.setSingleShot(true);
    m_stable.setInterval(kStableMs);
    connect(&m_stable, &QTimer::timeout, this, [this] {
        m_delayMs = m_firstDelayMs;
        Q_EMIT connectionStable();
    });
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        if (m_mosq && !m_connected) {
            lost(m_config.tls ? tlsProblem() : Problem::Unreachable, QStringLiteral("no answer"));
        }
    });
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
    m_protocol = 5;
    m_mosq = mosquitto_new(config.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        report(Problem::Refused, QStringLiteral("no memory"));
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A small message goes out at once rather than waiting for the last one's answer.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_mosq, &MqttClient::onConnectCallback);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttClient::onDisconnectCallback);
    mosquitto_publish_v5_callback_set(m_mosq, &MqttClient::onPublishCallback);
    mosquitto_message_v5_callback_set(m_mosq, &MqttClient::onMessageCallback);
    if (!config.user.isEmpty()) {
        const QByteArray password = config.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, config.user.toUtf8().constData(),
                                  config.password.isEmpty() ? nullptr : password.constData());
    }
    if (config.tls) {
        // Our own context, so that the certificate check can tell what it found.
        m_sslContext = SSL_CTX_new(TLS_client_method());
        if (!m_sslContext) {
            report(Problem::Tls, QStringLiteral("no memory"));
            destroyClient();
            return;
        }
        SSL_CTX_set_cert_verify_callback(m_sslContext, &MqttClient::verifyCertificate, this);
        mosquitto_void_option(m_mosq, MOSQ_OPT_SSL_CTX, m_sslContext);
        mosquitto_int_option(m_mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1);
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
        sayGoodbye();
    }
    destroyClient();
}

void MqttClient::sayGoodbye() {
    // A goodbye: the broker then keeps the last will to itself. What was just published (the
    // "offline" of a program that ends) is answered first, and the socket is closed only
    // once the broker has closed its side: a socket closed with answers unread is reset, and
    // the broker takes the goodbye for a failure.
    const QDeadlineTimer deadline(kGoodbyeMs);
    const auto answered = [this] {
        for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
            if (std::none_of(m_answers.cbegin(), m_answers.cend(),
                             [&](const auto& answer) { return answer.first == it.key(); })) {
                return false;
            }
        }
        return true;
    };
    const auto step = [&] {
        return !deadline.hasExpired() &&
               mosquitto_loop(m_mosq,
                              static_cast<int>(std::max<qint64>(1, deadline.remainingTime())),
                              1) == MOSQ_ERR_SUCCESS;
    };
    while (!answered() && step()) {
    }
    if (mosquitto_disconnect(m_mosq) != MOSQ_ERR_SUCCESS) {
        return;
    }
    while (mosquitto_socket(m_mosq) >= 0 && step()) {
    }
}

void MqttClient::destroyClient() {
    unwatchSocket();
    m_keepAlive.stop();
    m_stable.stop();
    m_connectTimeout.stop();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    if (m_sslContext) {
        SSL_CTX_free(m_sslContext);
        m_sslContext = nullptr;
    }
    m_inFlight.clear();
    m_kept.clear();
    m_connected = false;
}

bool MqttClient::prepareTls() {
    // The authority's file is checked before every try, so that one put right later is used.
    int rc = MOSQ_ERR_SUCCESS;
    if (m_config.caFile.isEmpty()) {
        SSL_CTX_set_default_verify_paths(m_sslContext);
        rc = mosquitto_tls_set(m_mosq, nullptr, X509_get_default_cert_dir(), nullptr, nullptr,
                               nullptr);
    } else {
        const QFileInfo info(m_config.caFile);
        QFile file(m_config.caFile);
        if (!info.exists()) {
            lost(Problem::TlsCaFileMissing, m_config.caFile);
            return false;
        }
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            lost(Problem::TlsCaFileUnreadable, m_config.caFile);
            return false;
        }
        file.close();
        X509_STORE* store = X509_STORE_new();
        const bool certificates =
            store && X509_STORE_load_file(store, QFile::encodeName(m_config.caFile).constData());
        X509_STORE_free(store);
        if (!certificates) {
            lost(Problem::TlsCaFileInvalid, m_config.caFile);
            return false;
        }
        rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_config.caFile).constData(), nullptr,
                               nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(Problem::Tls, errorText(rc));
        return false;
    }
    return true;
}

void MqttClient::lookUp() {
    if (!m_mosq) {
        return;
    }
    Q_EMIT connecting();
    if (!m_mosq || (m_config.tls && !prepareTls())) {
        return;
    }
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
    m_verifyError = -1;
    m_inbox.clear();
    m_answers.clear();
    const int rc = mosquitto_connect_async(m_mosq, address.toUtf8().constData(), m_config.port,
                                           m_config.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc == MOSQ_ERR_TLS ? tlsProblem() : Problem::Unreachable, errorText(rc));
        return;
    }
    watchSocket();
    m_connectTimeout.start();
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

bool MqttClient::closedBeforeAnswer() const {
    // Before the broker has answered, a connection refused under TLS is not seen by the
    // library's handshake, which would be woken for it again and again: the socket tells.
    // Data waiting, or none yet, is the library's to read.
    const int fd = mosquitto_socket(m_mosq);
    char byte = 0;
    return !m_connected && fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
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
        m_connectTimeout.stop();
        m_connected = true;
        m_everConnected = true;
        m_lastProblem = Problem::None;
        m_stable.start();
        for (const QString& topic : std::as_const(m_subscriptions)) {
            mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
        }
        // What happened while away first, then what is true now.
        sendKept();
        Q_EMIT connected();
        if (!m_mosq) {
            return;
        }
    } else if (result > 0) {
        if (m_protocol == 5 && (result == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || result == 1)) {
            // A broker of MQTT 3.1.1 only: spoken to as it speaks, at once.
            m_protocol = 4;
            mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            unwatchSocket();
            m_keepAlive.stop();
            m_connectTimeout.stop();
            mosquitto_disconnect(m_mosq);
            m_reconnect.start(0);
            return;
        }
        lost(refusesCredentials(result) ? Problem::Credentials : Problem::Refused,
             QString::fromUtf8(m_protocol == 5 ? mosquitto_reason_string(result)
                                               : mosquitto_connack_string(result)));
        return;
    }
    const auto inbox = std::exchange(m_inbox, {});
    for (const Inbound& message : inbox) {
        Q_EMIT messageReceived(message.topic, message.payload, message.retained);
        if (!m_mosq) {
            return;
        }
    }
    const auto answers = std::exchange(m_answers, {});
    for (const auto& [messageId, reason] : answers) {
        const QString topic = m_inFlight.take(messageId);
        if (reason >= kFirstRefusal) {
            Q_EMIT refused(messageId, topic);
        } else {
            Q_EMIT delivered(messageId);
        }
        if (!m_mosq) {
            return;
        }
    }
    const bool disconnected = std::exchange(m_disconnected, false);
    if (rc != MOSQ_ERR_SUCCESS || disconnected || mosquitto_socket(m_mosq) < 0) {
        const bool tls = rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE;
        lost(tls ? tlsProblem() : Problem::Unreachable, errorText(rc));
        return;
    }
    if (closedBeforeAnswer()) {
        // Never taken is a broker away; hung up on after it took our first words, under
        // TLS, is a broker that speaks no TLS there.
        tcp_info info{};
        socklen_t length = sizeof(info);
        const bool taken =
            ::getsockopt(mosquitto_socket(m_mosq), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            info.tcpi_bytes_acked > 0;
        lost(taken && m_config.tls ? tlsProblem() : Problem::Unreachable,
             errorText(MOSQ_ERR_CONN_LOST));
        return;
    }
    updateWriteInterest();
}

int MqttClient::verifyCertificate(x509_store_ctx_st* store, void* self) {
    auto* client = static_cast<MqttClient*>(self);
    // The library's own check of the broker's name cannot find its client from a context it
    // did not make, so OpenSSL checks the name itself, and what it finds is kept to say why
    // a handshake failed.
    X509_STORE_CTX_set_verify_cb(store, [](int ok, X509_STORE_CTX*) { return ok; });
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(store);
    const QByteArray host = client->m_config.host.toUtf8();
    if (QHostAddress().setAddress(client->m_config.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData());
    } else {
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(parameters, host.constData(), 0);
    }
    const int ok = X509_verify_cert(store);
    client->m_verifyError = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(store);
    return ok;
}

MqttClient::Problem MqttClient::tlsProblem() const {
    switch (m_verifyError) {
        case -1:
            // No certificate came: no TLS on that port, or the handshake broke off before.
            return Problem::TlsNoCertificate;
        case X509_V_OK:
            return Problem::Tls;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Problem::TlsExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Problem::TlsNotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return Problem::TlsNameMismatch;
        default:
            return Problem::TlsNotTrusted;
    }
}

void MqttClient::lost(Problem problem, const QString& detail) {
    const bool wasConnected = m_connected;
    m_connected = false;
    unwatchSocket();
    m_keepAlive.stop();
    m_stable.stop();
    m_connectTimeout.stop();
    if (m_mosq && mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
    }
    if (wasConnected) {
        Q_EMIT connectionLost();
    }
    // A broker that goes away after it was there is told as the lost connection; before
    // the first connection, as a broker that cannot be reached.
    if (problem != Problem::Unreachable || !m_everConnected) {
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

bool MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain,
                         int* messageId) {
    if (!m_connected || !m_mosq) {
        return false;
    }
    int id = 0;
    const int rc =
        mosquitto_publish(m_mosq, &id, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                          payload.constData(), 1, retain);
    updateWriteInterest();
    if (rc != MOSQ_ERR_SUCCESS) {
        return false;
    }
    if (m_inFlight.size() >= kMaxInFlight) {
        m_inFlight.clear();
    }
    m_inFlight.insert(id, topic);
    if (messageId) {
        *messageId = id;
    }
    return true;
}

void MqttClient::post(const QString& topic, const QByteArray& payload) {
    if (!m_mosq) {
        return;
    }
    if (m_connected) {
        // Once handed over, the library itself sends it again after a reconnection until the
        // broker has it.
        publish(topic, payload, false);
        return;
    }
    if (m_kept.size() >= kMaxKept) {
        m_kept.removeFirst();
        if (!std::exchange(m_droppedTold, true)) {
            Q_EMIT keptDropped();
        }
    }
    m_kept.append({topic, payload});
}

void MqttClient::sendKept() {
    m_droppedTold = false;
    while (!m_kept.isEmpty() && m_connected && m_mosq) {
        const auto [topic, payload] = m_kept.takeFirst();
        publish(topic, payload, false);
    }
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

void MqttClient::onConnectCallback(mosquitto*, void* self, int rc, int, const mqtt5__property*) {
    static_cast<MqttClient*>(self)->m_connectResult = rc;
}

void MqttClient::onDisconnectCallback(mosquitto*, void* self, int, const mqtt5__property*) {
    static_cast<MqttClient*>(self)->m_disconnected = true;
}

void MqttClient::onPublishCallback(mosquitto*, void* self, int messageId, int reason,
                                   const mqtt5__property*) {
    static_cast<MqttClient*>(self)->m_answers.append({messageId, reason});
}

void MqttClient::onMessageCallback(mosquitto*, void* self, const mosquitto_message* message,
                                   const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    client->m_inbox.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
}

}  // namespace korvanel::platform
