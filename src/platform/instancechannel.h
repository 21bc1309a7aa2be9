#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace korvanel::platform {

// Where the one instance of a user's desktop can be reached: a socket named from the
// main window's class and caption, per display, in the user's private runtime folder.
struct InstanceAddress {
    QString folder;
    QString socketPath;
    QString lockPath;

    // Empty folder when no private folder could be made or verified.
    static InstanceAddress forCurrentUser(const QString& className, const QString& caption);
};

// Held by the instance for its whole life; the kernel drops it when the process dies,
// so a crash leaves no stale lock behind.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool tryLock(const QString& path);
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The messenger's side. Needs neither a display nor an event loop.
class InstanceConnection {
public:
    InstanceConnection() = default;
    ~InstanceConnection();
    InstanceConnection(const InstanceConnection&) = delete;
    InstanceConnection& operator=(const InstanceConnection&) = delete;

    // True when a live instance accepted the connection.
    bool connectTo(const QString& socketPath);
    bool isConnected() const { return m_fd >= 0; }
    // Sends the message and waits, without a time-out, until the instance's handler
    // has returned. False when the instance went away before answering.
    bool send(quint32 message, qint32 wParam);

private:
    int m_fd = -1;
};

// Decides whether this process is the instance or a messenger: connects to a live
// instance, or takes the instance lock. A start that finds the lock held but nobody
// listening yet waits for the other start to finish becoming the instance.
struct Election {
    bool instanceFound = false;
    std::unique_ptr<InstanceConnection> connection;  // set when instanceFound
    std::unique_ptr<InstanceLock> lock;              // set when this process may become it
};
Election elect(const InstanceAddress& address);

// The instance's side: accepts only the same user's connections, reads one message per
// connection and answers it once the handler has returned.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(quint32 message, qint32 wParam)>;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Replaces a stale socket file; the caller must hold the instance lock.
    bool listen(const QString& socketPath);
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    Handler m_handler;
};

}  // namespace korvanel::platform
