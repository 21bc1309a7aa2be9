// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Both ends of the instance channel as seen before the toolkit is loaded: where the user's
// instances listen, the election of the instance, and the messenger's side. Plain C++ with
// no Qt, so that a second start decides and delivers its word without loading the toolkit.

#include "platform/clock.h"

#include <memory>
#include <string>
#include <vector>

namespace korvanel::platform {

// Where the one instance of a user's desktop can be reached: a socket named from the
// main window's class and caption and the display, in a private folder of the user.
struct InstanceAddress {
    // Where this start listens when it becomes the instance; empty when no folder could
    // be made private or every path would be too long for a socket.
    std::string folder;
    std::string socketPath;
    std::string lockPath;
    // Every private folder where this user's instances may listen, `folder` first. With a
    // usable $XDG_RUNTIME_DIR it alone; without one also the places others fall back to.
    std::vector<std::string> searchFolders;
    // The start of every instance socket's name; the display's part follows it.
    std::string socketPrefix;
    std::string displayPart;
    // False without DISPLAY and WAYLAND_DISPLAY (ssh, cron, a plain console).
    bool hasDisplay = false;
    // Why the usual folder is not used, for the user's standard error.
    std::vector<std::string> notes;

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

// True while some process holds the lock at `path`. Never blocks, takes nothing.
bool lockIsHeld(const std::string& path);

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

// The instance sockets that answer a connection, in the address's search folders.
std::vector<std::string> liveInstances(const InstanceAddress& address);

// The instance a command word goes to: the one of this display; without it (no display,
// or none runs on this one) the user's only instance. An instance that is just starting
// is waited for, briefly, by `clock`. Null when there is none, or several and none of this
// display; `problem` then says what was found, when there is something to say.
std::unique_ptr<InstanceConnection> contactInstance(const InstanceAddress& address,
                                                    SteadyClock& clock,
                                                    std::string* problem = nullptr);

// Decides whether this process is the instance or a messenger: connects to a live
// instance of this display (without a display: any instance of the user), or takes the
// instance lock and makes the listening socket. A start that finds the lock held but
// nobody listening yet waits a little for the other start; it never waits long.
struct Election {
    bool instanceFound = false;
    std::unique_ptr<InstanceConnection> connection;  // set when instanceFound
    std::unique_ptr<InstanceLock> lock;              // set when this process is the instance
    int listeningFd = -1;                            // the instance's socket, or -1
    std::string socketPath;                          // where it listens
    std::string problem;  // what was found when neither happened, or the channel failed
};
Election elect(const InstanceAddress& address, SteadyClock& clock);

// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT) wait, blocked, from before
// the instance channel exists until the instance can end cleanly on them: a request to end
// that comes while it starts is then carried out, not met by the default action.
void holdEndSignals();
void releaseEndSignals();

// The wire format: magic, message number and WParam (little-endian), then the reply.
inline constexpr char kInstanceMagic[4] = {'K', 'V', 'R', '1'};
inline constexpr int kInstanceMessageSize = 12;
inline constexpr char kInstanceReply[4] = {'D', 'O', 'N', 'E'};

}  // namespace korvanel::platform
