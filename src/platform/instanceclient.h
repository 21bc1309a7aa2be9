#pragma once

// The messenger's side of the instance channel. Plain C++ with no Qt, so that a second
// start decides and delivers its word without loading the toolkit.

#include <memory>
#include <string>

namespace korvanel::platform {

// Where the one instance of a user's desktop can be reached: a socket named from the
// main window's class and caption, per display, in the user's private runtime folder.
struct InstanceAddress {
    std::string folder;
    std::string socketPath;
    std::string lockPath;

    // Empty paths when no private folder could be made or verified.
    static InstanceAddress forCurrentUser(const std::string& className, const std::string& caption);
};

// Held by the instance for its whole life; the kernel drops it when the process dies,
// so a crash leaves no stale lock behind.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(int adoptedFd) : m_fd(adoptedFd) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool tryLock(const std::string& path);
    bool isLocked() const { return m_fd >= 0; }
    // Hands the descriptor over (to the instance's own lock object).
    int release();

private:
    int m_fd = -1;
};

class InstanceConnection {
public:
    InstanceConnection() = default;
    ~InstanceConnection();
    InstanceConnection(const InstanceConnection&) = delete;
    InstanceConnection& operator=(const InstanceConnection&) = delete;

    // True when a live instance accepted the connection.
    bool connectTo(const std::string& socketPath);
    bool isConnected() const { return m_fd >= 0; }
    // Sends the message and waits, without a time-out, until the instance's handler
    // has returned. False when the instance went away before answering.
    bool send(unsigned message, int wParam);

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

// The wire format: magic, message number and WParam (little-endian), then the reply.
inline constexpr char kInstanceMagic[4] = {'K', 'V', 'R', '1'};
inline constexpr int kInstanceMessageSize = 12;
inline constexpr char kInstanceReply[4] = {'D', 'O', 'N', 'E'};

}  // namespace korvanel::platform
