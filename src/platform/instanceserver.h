#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace korvanel::platform {

// The instance's side of the channel: accepts only the same user's connections, reads
// one message per connection and answers it once the handler has returned.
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
