/*
 * Lets one process per user and display be the instance, and lets other processes pass it a
 * message. forCurrentUser() names a socket and a lock file in a folder only this user may enter.
 * elect() first tries to connect to that socket; failing that, it takes an exclusive flock on the
 * lock file, and the winner then calls InstanceServer::listen(). A messenger's send() writes one
 * fixed twelve-byte message and blocks until the server has run its handler and written the
 * four-byte reply.
 */
#include "platform/instancechannel.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

// A message is this marker in bytes 0 to 3, the message number in bytes 4 to 7 and wParam in bytes
// 8 to 11, both little-endian: the twelve bytes of kMessageSize.
constexpr char kMagic[4] = {'K', 'V', 'R', '1'};
constexpr int kMessageSize = 12;
// Written back only after the handler has returned, so the messenger's wait ends when the work is
// done.
constexpr char kReply[4] = {'D', 'O', 'N', 'E'};
// A connection that never completes its message is dropped after this long.
constexpr int kIncompleteMessageMs = 5000;

// lstat does not follow a link, so a symbolic link to a folder counts as not private; the mode
// must grant group and others nothing.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

QString privateRuntimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) {
        const QString folder = QFile::decodeName(xdg);
        if (isPrivateFolder(folder)) {
            return folder;
        }
    }
    const QString fallback = QStringLiteral("/tmp/korvanel-%1").arg(getuid());
    const QByteArray native = QFile::encodeName(fallback);
    // A failing mkdir, for example on an existing path, is ignored: the check below alone decides,
    // and it refuses another user's folder or a looser mode.
    mkdir(native.constData(), 0700);
    return isPrivateFolder(fallback) ? fallback : QString();
}

QString displayTag() {
    QString display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    if (display.isEmpty()) {
        display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
        // ":0" and ":0.0" are the same display.
        const int colon = display.lastIndexOf(QLatin1Char(':'));
        // With DISPLAY "localhost:10.0", colon is 9 and dot is 12, so the tag becomes
        // "localhost_10"; without a colon, colon is -1 and nothing is cut.
        const int dot = display.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon) {
            display.truncate(dot);
        }
    }
    if (display.isEmpty()) {
        return QStringLiteral("nodisplay");
    }
    QString tag;
    for (const QChar c : display) {
        // Only ASCII letters and digits stay, so the tag fits in a file name: "wayland-0" becomes
        // "wayland_0".
        tag += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    }
    return tag;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failure instead of SIGPIPE; a partial
        // send goes on from where it stopped.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes means the peer closed before the whole reply arrived.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool peerIsSameUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // SO_PEERCRED gives the user of the process at the socket's other end, which must equal ours.
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return false;
    }
    return cred.uid == getuid();
}

}  // namespace

InstanceAddress InstanceAddress::forCurrentUser(const QString& className, const QString& caption) {
    InstanceAddress address;
    address.folder = privateRuntimeFolder();
    if (address.folder.isEmpty()) {
        return address;
    }
    // For class "Cls" and caption "Cap" on DISPLAY ":0" this is folder + "/Cls-Cap-_0", with
    // ".sock" or ".lock" added.
    const QString base = address.folder + QLatin1Char('/') + className + QLatin1Char('-') +
                         caption + QLatin1Char('-') + displayTag();
    address.socketPath = base + QStringLiteral(".sock");
    address.lockPath = base + QStringLiteral(".lock");
    return address;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceLock::tryLock(const QString& path) {
    if (m_fd >= 0) {
        return true;
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a held lock fail at once, so elect() can poll; the kernel drops the lock with
    // the descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

InstanceConnection::~InstanceConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceConnection::connectTo(const QString& socketPath) {
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room in sun_path for the terminating zero that the zeroed struct
    // supplies.
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int rc;
    // A connect cut short by a signal is tried again; any other failure, such as a socket file
    // nobody listens on, gives false.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceConnection::send(quint32 message, qint32 wParam) {
    if (m_fd < 0) {
        return false;
    }
    char buffer[kMessageSize];
    std::memcpy(buffer, kMagic, 4);
    qToLittleEndian<quint32>(message, buffer + 4);
    qToLittleEndian<qint32>(wParam, buffer + 8);
    if (!writeAll(m_fd, buffer, sizeof buffer)) {
        return false;
    }
    char reply[sizeof kReply];
    return readAll(m_fd, reply, sizeof reply) && std::memcmp(reply, kReply, sizeof reply) == 0;
}

Election elect(const InstanceAddress& address) {
    Election result;
    if (address.socketPath.isEmpty()) {
        return result;
    }
    using Clock = std::chrono::steady_clock;
    // A start may hold the lock but not listen yet, so connecting and locking are retried every 5
    // ms for up to 30 seconds; then the result has neither connection nor lock.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto connection = std::make_unique<InstanceConnection>();
        if (connection->connectTo(address.socketPath)) {
            result.instanceFound = true;
            result.connection = std::move(connection);
            return result;
        }
        auto lock = std::make_unique<InstanceLock>();
        if (lock->tryLock(address.lockPath)) {
            result.lock = std::move(lock);
            return result;
        }
        // Another start holds the lock and is about to listen.
        if (Clock::now() > deadline) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the lock, so a socket file already there belongs to no live instance and
    // would only make listen() fail.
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
        // The guard becomes null once the socket is deleted, so the timer never touches a freed
        // socket.
        QTimer::singleShot(kIncompleteMessageMs, socket, [guard] {
            if (guard && !guard->property("korvanelHandled").toBool()) {
                guard->abort();
            }
        });
    }
}

void InstanceServer::readMessage(QLocalSocket* socket) {
    // readyRead may fire before all twelve bytes are there; a handled connection is never read
    // again.
    if (socket->property("korvanelHandled").toBool() || socket->bytesAvailable() < kMessageSize) {
        return;
    }
    const QByteArray data = socket->read(kMessageSize);
    // Marked before the handler runs, so later readyRead signals and the time-out leave this
    // connection alone.
    socket->setProperty("korvanelHandled", true);
    if (std::memcmp(data.constData(), kMagic, 4) != 0) {
        socket->abort();
        return;
    }
    const auto message = qFromLittleEndian<quint32>(data.constData() + 4);
    const auto wParam = qFromLittleEndian<qint32>(data.constData() + 8);
    // The guard tells whether the socket still exists after the handler, before the reply is
    // written to it.
    QPointer<QLocalSocket> guard(socket);
    if (m_handler) {
        m_handler(message, wParam);
    }
    if (guard && guard->state() == QLocalSocket::ConnectedState) {
        guard->write(kReply, sizeof kReply);
        guard->flush();
        guard->disconnectFromServer();
    }
}

}  // namespace korvanel::platform
