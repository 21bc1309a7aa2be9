// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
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
struct mqtt5__property;
struct ssl_ctx_st;
struct x509_store_ctx_st;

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
// a growing delay, which starts from the first again only once a connection has stayed up.
// It speaks MQTT 5, so that the broker says why it refuses a message, and 3.1.1 with a broker
// that knows no better. Messages go out at least once (QoS 1); those posted while the
// connection is down wait for the next one.
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class Problem {
        None,
        Refused,
        Credentials,
        // Not reached before the first connection.
        Unreachable,
        // TLS: the authority's file; the broker's certificate; anything else.
        TlsCaFileMissing,
        TlsCaFileUnreadable,
        TlsCaFileInvalid,
        TlsNotTrusted,
        TlsNameMismatch,
        TlsExpired,
        TlsNotYetValid,
        TlsNoCertificate,
        Tls,
    };

    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    // Connects, replacing any earlier connection; an empty host means off.
    void start(const MqttConfig& config);
    // Says goodbye (no last will) and stays off.
    void stop();
    bool isConnected() const { return m_connected; }
    bool isStarted() const { return m_mosq != nullptr; }
    // 5, or 4 for 3.1.1 once the broker has turned 5 down.
    int protocolVersion() const { return m_protocol; }

    // Sends now while connected, and false otherwise (state is sent again on every connection
    // by the owner). `messageId` gets the id that delivered() or refused() tells of.
    bool publish(const QString& topic, const QByteArray& payload, bool retain,
                 int* messageId = nullptr);
    // A message that is not retained (an event): sent now while connected; otherwise kept, at
    // most kMaxKept of them with the oldest dropped first, and sent in order as soon as the
    // connection is back, before connected() is told. Kept across reconnections, not across
    // start() or stop().
    static constexpr qsizetype kMaxKept = 100;
    void post(const QString& topic, const QByteArray& payload);
    qsizetype keptCount() const { return m_kept.size(); }
    // Messages handed to the broker that it has not answered yet.
    qsizetype unansweredCount() const { return m_inFlight.size(); }
    // Kept across reconnections.
    void subscribe(const QString& topic);
    // Replaces the subscriptions; they take effect with the next connection.
    void setSubscriptions(const QStringList& topics) { m_subscriptions = topics; }

    // The reconnection delays: the first, doubled after each failure up to the last.
    void setReconnectDelays(int firstMs, int maxMs);
    int nextReconnectDelayMs() const { return m_delayMs; }
    // How long a connection must stay up to count as stable (60 s).
    void setStableAfter(int ms) { m_stable.setInterval(ms); }
    // How long the broker may take to accept a connection (15 s).
    void setConnectTimeout(int ms) { m_connectTimeout.setInterval(ms); }

Q_SIGNALS:
    void connecting();
    void connected();
    // The connection went away after it had been made.
    void connectionLost();
    // The connection has stayed up long enough: the delays start from the first again.
    void connectionStable();
    // Why connecting fails; emitted when the reason changes, not for every try.
    void problem(korvanel::platform::MqttClient::Problem problem, const QString& detail);
    // `retained`: the broker kept it and sends it because we subscribed (it may be old);
    // false for a message published while we are subscribed.
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    // The broker has taken a message, or has turned it down (MQTT 5 only says so).
    void delivered(int messageId);
    void refused(int messageId, const QString& topic);
    // Messages posted while the connection is down had to be dropped, the oldest first: told
    // once per outage.
    void keptDropped();

private:
    static void onConnectCallback(mosquitto* mosq, void* self, int rc, int flags,
                                  const mqtt5__property* properties);
    static void onDisconnectCallback(mosquitto* mosq, void* self, int rc,
                                     const mqtt5__property* properties);
    static void onPublishCallback(mosquitto* mosq, void* self, int messageId, int reason,
                                  const mqtt5__property* properties);
    static void onMessageCallback(mosquitto* mosq, void* self, const mosquitto_message* message,
                                  const mqtt5__property* properties);
    static int verifyCertificate(x509_store_ctx_st* store, void* self);

    bool prepareTls();
    void lookUp();
    void hostLookedUp(const QHostInfo& info);
    void connectTo(const QString& address);
    void watchSocket();
    void unwatchSocket();
    bool closedBeforeAnswer() const;
    void readable();
    void writable();
    void keepAlive();
    void afterLoop(int rc);
    void updateWriteInterest();
    Problem tlsProblem() const;
    void lost(Problem problem, const QString& detail);
    void scheduleReconnect();
    void report(Problem problem, const QString& detail);
    void sendKept();
    void sayGoodbye();
    void destroyClient();

    MqttConfig m_config;
    mosquitto* m_mosq = nullptr;
    ssl_ctx_st* m_sslContext = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_keepAlive;
    QTimer m_reconnect;
    QTimer m_stable;
    QTimer m_connectTimeout;
    QStringList m_subscriptions;
    int m_lookupId = -1;
    int m_firstDelayMs = 1000;
    int m_maxDelayMs = 60000;
    int m_delayMs = 1000;
    int m_protocol = 5;
    bool m_connected = false;
    bool m_everConnected = false;
    Problem m_lastProblem = Problem::None;
    // What the certificate check of the last TLS handshake found (-1: no certificate came).
    int m_verifyError = -1;
    QHash<int, QString> m_inFlight;
    QList<std::pair<QString, QByteArray>> m_kept;
    bool m_droppedTold = false;
    // Events of the library's callbacks, handled once it has returned.
    int m_connectResult = -1;
    bool m_disconnected = false;
    struct Inbound {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    QList<Inbound> m_inbox;
    QList<std::pair<int, int>> m_answers;
};

}  // namespace korvanel::platform
