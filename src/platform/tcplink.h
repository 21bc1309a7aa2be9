// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QHostInfo;
class QTcpSocket;

namespace korvanel::platform {

// A TCP connection to a server that reports by itself (a router's call monitor), driven by the
// event loop. Connecting never blocks: the host name is looked up on the side, and each
// address is tried in turn. A refused, unreachable or lost connection is tried again after a
// delay that doubles up to a bound; the delays start from the first again only once a
// connection has stayed up for a while, so a server that accepts and closes at once is tried
// ever slower too. While connected nothing runs but the socket's notifier and, for the first
// minute, that timer; the kernel's keep-alive notices a server that went away without a word.
class TcpLink : public QObject {
    Q_OBJECT
public:
    enum class Problem { NotFound, Refused, TimedOut, Lost, Other };

    explicit TcpLink(Clock& clock, QObject* parent = nullptr);
    ~TcpLink() override;

    // Connects, replacing any earlier connection, and keeps trying until close().
    void open(const QString& host, quint16 port);
    void close();
    // While waiting to try again: tries now, with the shortest delay after it.
    void retryNow();
    bool isOpen() const { return m_open; }
    bool isConnected() const;
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    // The delays between tries: the first, doubled after each failure up to the last.
    void setRetryDelays(int firstMs, int maxMs);
    int nextRetryDelayMs() const { return m_delayMs; }
    bool retryPending() const;
    // How long one address may take to accept the connection.
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    // How long a connection must stay up to count as stable (60 s).
    void setStableAfter(int ms) { m_stableAfterMs = ms; }

Q_SIGNALS:
    void connecting();
    void connected();
    // The connection has stayed up long enough: the delays start from the first again.
    void stable();
    // A try failed or the connection was lost; another try follows after the delay.
    void failed(korvanel::platform::TcpLink::Problem problem, const QString& detail);
    void received(const QByteArray& bytes);

private:
    void attempt();
    void lookedUp(const QHostInfo& info);
    void connectNext();
    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onReadyRead();
    void onConnectTimeout();
    void fail(Problem problem, const QString& detail);
    void resetSocket();

    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<Timer> m_retry;
    std::unique_ptr<Timer> m_connectTimeout;
    std::unique_ptr<Timer> m_stable;
    QString m_host;
    quint16 m_port = 0;
    QList<QHostAddress> m_addresses;
    QString m_lastError;
    Problem m_lastProblem = Problem::Other;
    int m_lookupId = -1;
    int m_firstDelayMs = 1000;
    int m_maxDelayMs = 60000;
    int m_delayMs = 1000;
    int m_connectTimeoutMs = 10000;
    int m_stableAfterMs = 60000;
    bool m_open = false;
    bool m_connected = false;
};

}  // namespace korvanel::platform
