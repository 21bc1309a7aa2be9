#include "platform/instanceclient.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string privateRuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && isPrivateFolder(xdg)) {
        return xdg;
    }
    const std::string fallback = "/tmp/korvanel-" + std::to_string(getuid());
    mkdir(fallback.c_str(), 0700);
    return isPrivateFolder(fallback) ? fallback : std::string();
}

std::string displayTag() {
    std::string display;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        display = wayland;
    } else if (const char* x = std::getenv("DISPLAY"); x && *x) {
        display = x;
        // ":0" and ":0.0" are the same display.
        const size_t colon = display.rfind(':');
        const size_t dot =
            colon == std::string::npos ? std::string::npos : display.find('.', colon);
        if (dot != std::string::npos) {
            display.resize(dot);
        }
    }
    if (display.empty()) {
        return "nodisplay";
    }
    for (char& c : display) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) {
            c = '_';
        }
    }
    return display;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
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
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void putLittleEndian(char* out, unsigned value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

}  // namespace

InstanceAddress InstanceAddress::forCurrentUser(const std::string& className,
                                                const std::string& caption) {
    InstanceAddress address;
    address.folder = privateRuntimeFolder();
    if (address.folder.empty()) {
        return address;
    }
    const std::string base = address.folder + '/' + className + '-' + caption + '-' + displayTag();
    address.socketPath = base + ".sock";
    address.lockPath = base + ".lock";
    return address;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceLock::tryLock(const std::string& path) {
    if (m_fd >= 0) {
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

int InstanceLock::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

InstanceConnection::~InstanceConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceConnection::connectTo(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int rc;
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

bool InstanceConnection::send(unsigned message, int wParam) {
    if (m_fd < 0) {
        return false;
    }
    char buffer[kInstanceMessageSize];
    std::memcpy(buffer, kInstanceMagic, 4);
    putLittleEndian(buffer + 4, message);
    putLittleEndian(buffer + 8, static_cast<unsigned>(wParam));
    if (!writeAll(m_fd, buffer, sizeof buffer)) {
        return false;
    }
    char reply[sizeof kInstanceReply];
    return readAll(m_fd, reply, sizeof reply) &&
           std::memcmp(reply, kInstanceReply, sizeof reply) == 0;
}

Election elect(const InstanceAddress& address) {
    Election result;
    if (address.socketPath.empty()) {
        return result;
    }
    using Clock = std::chrono::steady_clock;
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

}  // namespace korvanel::platform
