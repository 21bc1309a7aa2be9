// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/tcplink.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace korvanel::platform {

namespace {

// What Qt buffers of a server that floods us before we read it.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A server that vanished without closing (a router switched off) is noticed after about
// 60 + 3 x 10 seconds of silence on the wire, with no timer of our own running.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepCount = 3;

TcpLink::Problem problemOf(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return TcpLink::Problem::Refused;
        case QAbstractSocket::HostNotFoundError:
            return TcpLink::Problem::NotFound;
        case QAbstractSocket::SocketTimeoutError:
            return TcpLink::Problem::TimedOut;
        case QAbstractSocket::RemoteHostClosedError:
            return TcpLink::Problem::Lost;
        default:
            return TcpLink::Problem::Other;
    }
}

void keepAlive(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    if (fd < 0) {
        return;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds,
                 sizeof kKeepIntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

}  // namespace

TcpLink::TcpLink(Clock& clock, QObject* parent) : QObject(parent) {
    m_retry = clock.timer(TimerMode::SingleShot, [this] { attempt(); });
    m_connectTimeout = clock.timer(TimerMode::SingleShot, [this] { onConnectTimeout(); });
    m_stable = clock.timer(TimerMode::SingleShot, [this] {
        m_delayMs = m_firstDelayMs;
        Q_EMIT stable();
    });
}

TcpLink::~TcpLink() {
    close();
}

void TcpLink::setRetryDelays(int firstMs, int maxMs) {
    m_firstDelayMs = std::max(1, firstMs);
    m_maxDelayMs = std::max(m_firstDelayMs, maxMs);
    m_delayMs = m_firstDelayMs;
}

bool TcpLink::isConnected() const {
    return m_open && m_connected;
}

bool TcpLink::retryPending() const {
    return m_open && m_retry->isActive();
}

void TcpLink::open(const QString& host, quint16 port) {
    close();
    m_host = host;
    m_port = port;
    m_open = true;
    m_delayMs = m_firstDelayMs;
    attempt();
}

void TcpLink::close() {
    m_open = false;
    m_connected = false;
    m_retry->stop();
    m_connectTimeout->stop();
    m_stable->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_addresses.clear();
    resetSocket();
}

void TcpLink::retryNow() {
    if (!retryPending()) {
        return;
    }
    m_retry->stop();
    m_delayMs = m_firstDelayMs;
    attempt();
}

void TcpLink::resetSocket() {
    if (!m_socket) {
        return;
    }
    // The socket may be the one whose signal is being handled: it goes once that is over.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket.release()->deleteLater();
}

void TcpLink::attempt() {
    if (!m_open) {
        return;
    }
    m_lastProblem = Problem::Other;
    m_lastError.clear();
    Q_EMIT connecting();
    if (!m_open || m_lookupId >= 0 || m_socket) {
        return;
    }
    // Looked up on the side, so that a slow name service never holds the program up.
    m_lookupId = QHostInfo::lookupHost(m_host, this, &TcpLink::lookedUp);
}

void TcpLink::lookedUp(const QHostInfo& info) {
    m_lookupId = -1;
    if (!m_open) {
        return;
    }
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(Problem::NotFound, info.errorString());
        return;
    }
    m_addresses = info.addresses();
    connectNext();
}

void TcpLink::connectNext() {
    resetSocket();
    if (m_addresses.isEmpty()) {
        fail(m_lastProblem, m_lastError);
        return;
    }
    const QHostAddress address = m_addresses.takeFirst();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket.get(), &QTcpSocket::connected, this, &TcpLink::onConnected);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &TcpLink::onError);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &TcpLink::onDisconnected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    m_connectTimeout->start(Milliseconds(m_connectTimeoutMs));
    m_socket->connectToHost(address, m_port);
}

void TcpLink::onConnected() {
    m_connectTimeout->stop();
    m_addresses.clear();
    m_connected = true;
    // The delays start short again only if this connection lasts.
    m_stable->start(Milliseconds(m_stableAfterMs));
    keepAlive(m_socket->socketDescriptor());
    Q_EMIT connected();
}

void TcpLink::onError(QAbstractSocket::SocketError error) {
    if (!m_socket) {
        return;
    }
    if (m_connected) {
        fail(Problem::Lost, m_socket->errorString());
        return;
    }
    // This address would not take us: the next one may.
    m_connectTimeout->stop();
    m_lastProblem = problemOf(error);
    m_lastError = m_socket->errorString();
    connectNext();
}

void TcpLink::onDisconnected() {
    if (m_connected) {
        fail(Problem::Lost, QStringLiteral("the server closed the connection"));
    }
}

void TcpLink::onConnectTimeout() {
    if (!m_socket || m_connected) {
        return;
    }
    m_lastProblem = Problem::TimedOut;
    m_lastError = QStringLiteral("no answer");
    connectNext();
}

void TcpLink::onReadyRead() {
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(kReadBufferBytes);
        if (bytes.isEmpty()) {
            break;
        }
        // A handler may close the link, or open it anew.
        Q_EMIT received(bytes);
    }
}

void TcpLink::fail(Problem problem, const QString& detail) {
    m_connectTimeout->stop();
    m_stable->stop();
    m_connected = false;
    m_addresses.clear();
    resetSocket();
    Q_EMIT failed(problem, detail);
    // The handler may have closed the link, or opened it anew.
    if (!m_open || m_socket || m_lookupId >= 0 || m_retry->isActive()) {
        return;
    }
    m_retry->start(Milliseconds(m_delayMs));
    m_delayMs = std::min(m_delayMs * 2, m_maxDelayMs);
}

}  // namespace korvanel::platform
