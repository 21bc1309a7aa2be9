#include "platform/instanceserver.h"

#include "platform/instanceclient.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

// A connection that never completes its message is dropped after this long.
constexpr int kIncompleteMessageMs = 5000;

bool peerIsSameUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return false;
    }
    return cred.uid == getuid();
}

}  // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
    return true;
}

void InstanceServer::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kIncompleteMessageMs, socket, [guard] {
            if (guard && !guard->property("korvanelHandled").toBool()) {
                guard->abort();
            }
        });
    }
}

void InstanceServer::readMessage(QLocalSocket* socket) {
    if (socket->property("korvanelHandled").toBool() ||
        socket->bytesAvailable() < kInstanceMessageSize) {
        return;
    }
    const QByteArray data = socket->read(kInstanceMessageSize);
    socket->setProperty("korvanelHandled", true);
    if (std::memcmp(data.constData(), kInstanceMagic, 4) != 0) {
        socket->abort();
        return;
    }
    const auto message = qFromLittleEndian<quint32>(data.constData() + 4);
    const auto wParam = qFromLittleEndian<qint32>(data.constData() + 8);
    QPointer<QLocalSocket> guard(socket);
    if (m_handler) {
        m_handler(message, wParam);
    }
    if (guard && guard->state() == QLocalSocket::ConnectedState) {
        guard->write(kInstanceReply, sizeof kInstanceReply);
        guard->flush();
        guard->disconnectFromServer();
    }
}

}  // namespace korvanel::platform
