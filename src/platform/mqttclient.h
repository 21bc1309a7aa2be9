// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QHostInfo;
class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace korvanel::platform {

// Where and how to reach the broker.
struct MqttConfig {
    QString host;
    int port = 1883;
    QString user;
    QString password;
    bool tls = false;
    QString caFile;  // empty: the system's certificate authorities
    QString clientId;
    int keepAliveSeconds = 60;
    // The message the broker sends for us when we go away without saying goodbye.
    QString willTopic;
    QByteArray willPayload;
};

// An MQTT client driven by the program's event loop: the client's socket is watched for
// reading and writing, and the only timer while idle is the keep-alive. Connecting never blocks
// (the host name is looked up asynchronously); a lost or refused connection is tried again with
// a growing delay. Messages go out at least once (QoS 1).
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class Problem { None, Refused, Credentials, Tls, Unreachable };

    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    // Connects, replacing any earlier connection; an empty host means off.
    void start(const MqttConfig& config);
    // Says goodbye (no last will) and stays off.
    void stop();
    bool isConnected() const { return m_connected; }
    bool isStarted() const { return m_mosq != nullptr; }

    // Sends now while connected; otherwise the message is dropped (state is sent again on
    // every connection by the owner).
    bool publish(const QString& topic, const QByteArray& payload, bool retain);
    // Kept across reconnections.
    void subscribe(const QString& topic);
    // Replaces the subscriptions; they take effect with the next connection.
    void setSubscriptions(const QStringList& topics) { m_subscriptions = topics; }

    // The reconnection delays: the first, doubled after each failure up to the last.
    void setReconnectDelays(int firstMs, int maxMs);
    int nextReconnectDelayMs() const { return m_delayMs; }

Q_SIGNALS:
    void connecting();
    void connected();
    // The connection went away after it had been made.
    void connectionLost();
    // Why connecting fails; emitted when the reason changes, not for every try.
    void problem(korvanel::platform::MqttClient::Problem problem, const QString& detail);
    void messageReceived(const QString& topic, const QByteArray& payload);

private:
    static void onConnectCallback(mosquitto* mosq, void* self, int rc);
    static void onDisconnectCallback(mosquitto* mosq, void* self, int rc);
    static void onMessageCallback(mosquitto* mosq, void* self, const mosquitto_message* message);

    void lookUp();
    void hostLookedUp(const QHostInfo& info);
    void connectTo(const QString& address);
    void watchSocket();
    void unwatchSocket();
    void readable();
    void writable();
    void keepAlive();
    void afterLoop(int rc);
    void updateWriteInterest();
    void lost(Problem problem, const QString& detail);
    void scheduleReconnect();
    void report(Problem problem, const QString& detail);
    void destroyClient();

    MqttConfig m_config;
    mosquitto* m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_keepAlive;
    QTimer m_reconnect;
    QStringList m_subscriptions;
    int m_lookupId = -1;
    int m_firstDelayMs = 1000;
    int m_maxDelayMs = 60000;
    int m_delayMs = 1000;
    bool m_connected = false;
    bool m_everConnected = false;
    Problem m_lastProblem = Problem::None;
    // Events of the library's callbacks, handled once it has returned.
    int m_connectResult = -1;
    bool m_disconnected = false;
    QList<std::pair<QString, QByteArray>> m_inbox;
};

}  // namespace korvanel::platform
