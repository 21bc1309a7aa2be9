// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace korvanel::platform {

// The instance's side of the channel: accepts only the same user's connections, reads
// one message per connection and answers it once the handler has returned. Messages that
// come while there is no handler yet (the start-up) wait, in order, for the first one.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(quint32 message, qint32 wParam)>;

    // A sender that does not complete its message in time is dropped, by `clock`.
    explicit InstanceServer(Clock& clock, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Replaces a stale socket file; the caller must hold the instance lock.
    bool listen(const QString& socketPath);
    // Takes over a socket that already listens (made by the launcher under the lock).
    bool adopt(int listeningDescriptor);
    // The waiting messages are handled from the event loop once a handler is set.
    void setHandler(Handler handler);
    int waitingMessages() const { return static_cast<int>(m_waiting.size()); }

private:
    class Connection;
    struct Waiting {
        QPointer<QLocalSocket> socket;
        quint32 message = 0;
        qint32 wParam = 0;
    };

    void setUpServer();
    void acceptConnections();
    void readMessage(Connection& connection);
    void handle(const Waiting& waiting);
    void handleWaiting();

    Clock& m_clock;
    QLocalServer* m_server = nullptr;
    Handler m_handler;
    std::deque<Waiting> m_waiting;
    bool m_handlingWaiting = false;
};

}  // namespace korvanel::platform
