// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instanceserver.h"

#include "platform/instanceclient.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

// A connection that never completes its message is dropped after this long.
constexpr Milliseconds kIncompleteMessage{5000};

// Asks the kernel, via SO_PEERCRED, for the credentials of the process at the other end of the
// local socket and compares its user id with this process's real user id. If the query fails, the
// peer counts as another user and is turned away.
bool peerIsSameUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return false;
    }
    return cred.uid == getuid();
}

}  // namespace

// One sender's connection: its socket, whether its one message has been read, and the time
// it has to send it. It lives as long as the socket.
class InstanceServer::Connection : public QObject {
public:
    // The Connection is a child of its socket, so it is destroyed together with it. The
    // single-shot deadline aborts the socket when the 12-byte message has not been read within
    // kIncompleteMessage.
    Connection(QLocalSocket* socket, Clock& clock)
        : QObject(socket),
          m_socket(socket),
          m_deadline(clock.timer(TimerMode::SingleShot, [this] { m_socket->abort(); })) {
        m_deadline->start(kIncompleteMessage);
    }
    QLocalSocket* socket() const { return m_socket; }
    bool messageRead() const { return m_messageRead; }
    // Stops the deadline once the message is in. A sender whose message waits for the handler
    // during start-up can then stay connected past the five seconds until it is answered.
    void setMessageRead() {
        m_messageRead = true;
        m_deadline->stop();
    }

private:
    QLocalSocket* m_socket;
    bool m_messageRead = false;
    std::unique_ptr<Timer> m_deadline;
};

InstanceServer::InstanceServer(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

InstanceServer::~InstanceServer() = default;

// Deletes any earlier server, so listen or adopt can be called again. UserAccessOption limits the
// socket file's permissions to the user, on top of the peer check in acceptConnections.
void InstanceServer::setUpServer() {
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

bool InstanceServer::listen(const QString& socketPath) {
    setUpServer();
    // Removes a socket file left behind by an instance that died. Without this, listening on that
    // path fails. Because the caller holds the lock, no live instance owns the file.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

bool InstanceServer::adopt(int listeningDescriptor) {
    setUpServer();
    return m_server->listen(qintptr(listeningDescriptor));
}

void InstanceServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
    if (m_handler && !m_waiting.empty()) {
        // The waiting messages are handled by a zero-delay timer from the event loop, not inside
        // this call.
        QTimer::singleShot(0, this, &InstanceServer::handleWaiting);
    }
}

void InstanceServer::acceptConnections() {
    // Drains every pending connection in one signal. A socket is deleted later on disconnect, and
    // its Connection goes with it.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* connection = new Connection(socket, m_clock);
        connect(socket, &QLocalSocket::readyRead, connection,
                [this, connection] { readMessage(*connection); });
    }
}

void InstanceServer::readMessage(Connection& connection) {
    QLocalSocket* socket = connection.socket();
    // Nothing is read until all 12 bytes are buffered. Once the message is marked read, further
    // data on the connection is ignored.
    if (connection.messageRead() || socket->bytesAvailable() < kInstanceMessageSize) {
        return;
    }
    char data[kInstanceMessageSize];
    const qint64 got = socket->read(data, kInstanceMessageSize);
    // Marked read before the check, so the deadline stops for both a valid and a malformed
    // message. A wrong magic aborts the socket.
    connection.setMessageRead();
    if (got != kInstanceMessageSize || std::memcmp(data, kInstanceMagic, 4) != 0) {
        socket->abort();
        return;
    }
    // Bytes 4–7 are the unsigned message and bytes 8–11 the signed wParam, both little-endian. For
    // example, 'K','V','R','1', 0x11,0,0,0, 0xFF,0xFF,0xFF,0xFF gives message 17 and wParam −1.
    Waiting waiting{socket, qFromLittleEndian<quint32>(data + 4),
                    qFromLittleEndian<qint32>(data + 8)};
    // Before a handler exists, and behind messages that still wait, a message waits too:
    // its sender is answered only once it has been handled.
    if (!m_handler || !m_waiting.empty() || m_handlingWaiting) {
        m_waiting.push_back(waiting);
        return;
    }
    handle(waiting);
}

void InstanceServer::handle(const Waiting& waiting) {
    // A sender that gave up waiting has still sent its command.
    if (m_handler) {
        m_handler(waiting.message, waiting.wParam);
    }
    // The QPointer is null once the socket has been deleted. "DONE" is written only to a sender
    // still connected, and disconnecting then leads to the socket's deleteLater.
    if (waiting.socket && waiting.socket->state() == QLocalSocket::ConnectedState) {
        waiting.socket->write(kInstanceReply, sizeof kInstanceReply);
        waiting.socket->flush();
        waiting.socket->disconnectFromServer();
    }
}

void InstanceServer::handleWaiting() {
    // The flag stops a nested call from draining the queue twice. While it is set, readMessage
    // queues new messages behind the ones being handled, which keeps them in order. The loop stops
    // if the handler is cleared.
    if (m_handlingWaiting) {
        return;
    }
    m_handlingWaiting = true;
    while (m_handler && !m_waiting.empty()) {
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        handle(next);
    }
    m_handlingWaiting = false;
}

}  // namespace korvanel::platform
