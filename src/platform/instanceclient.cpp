// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instanceclient.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

// How long a start waits for another start that holds the lock but does not listen yet.
// The launcher listens right after taking the lock, long before the toolkit loads.
constexpr Milliseconds kStartingWait{3000};
// At 5 ms per try, kStartingWait allows about 600 tries.
constexpr Milliseconds kPollInterval{5};
// A longer text is cut to 15 characters, '_' and a 16-digit hash, which again makes 32.
constexpr size_t kMaxNamePart = 32;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Empty when the folder is one of ours that nobody else may enter; else what is wrong.
std::string folderProblem(const std::string& path) {
    // lstat does not follow a link, so a symbolic link is reported as "is not a folder"; the first
    // check that fails gives the text.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return "does not exist";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "is not a folder";
    }
    if (st.st_uid != getuid()) {
        return "belongs to another user";
    }
    if ((st.st_mode & 077) != 0) {
        return "may be entered by other users";
    }
    return std::string();
}

bool isPrivateFolder(const std::string& path) {
    // The path must also be absolute, so an empty or relative XDG_RUNTIME_DIR is refused.
    return !path.empty() && path.front() == '/' && folderProblem(path).empty();
}

// Makes `path` (and missing parents) as folders only this user may enter. A folder of this
// user's that others may enter is closed; one of another user's is left alone.
bool makePrivateFolder(const std::string& path) {
    // Each parent is made in turn from the root down, and a mkdir on an existing one fails
    // harmlessly: for "/tmp/korvanel-1000" this tries "/tmp", then the full path.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
    struct stat st {};
    // Only a real folder of this user is narrowed to 0700; a link or another user's folder is left
    // as it is, and the final check refuses it.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 077) != 0) {
        chmod(path.c_str(), 0700);
    }
    return isPrivateFolder(path);
}

std::string hexHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char out[17];
    // Sixteen zero-padded hex digits plus the terminator fill the 17 bytes exactly.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// Letters and digits as they are, anything else as '_'; a long text is cut and keeps a
// hash of the whole, so that socket paths stay short and distinct.
std::string namePart(const std::string& text) {
    std::string part = text;
    for (char& c : part) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) {
            c = '_';
        }
    }
    if (part.size() > kMaxNamePart) {
        // For a 40-character text, 15 characters, '_' and 16 hex digits make 32; the hash covers
        // the whole original text, so texts sharing their first 15 characters still differ.
        part = part.substr(0, kMaxNamePart - 17) + '_' + hexHash(text);
    }
    return part;
}

std::string displayTag() {
    std::string display = environment("WAYLAND_DISPLAY");
    if (display.empty()) {
        display = environment("DISPLAY");
        // ":0" and ":0.0" are the same display.
        const size_t colon = display.rfind(':');
        // With DISPLAY ":0.0", colon is 0 and dot is 2, so ":0" is kept, and namePart makes it
        // "_0"; a dot before the last colon is not searched for.
        const size_t dot =
            colon == std::string::npos ? std::string::npos : display.find('.', colon);
        if (dot != std::string::npos) {
            display.resize(dot);
        }
    }
    // Every tag goes through namePart, so it holds only letters, digits and '_', and at most 32
    // characters.
    return display.empty() ? std::string("nodisplay") : namePart(display);
}

bool fitsSocket(const std::string& path) {
    // Strictly smaller, so the terminating zero still fits in sun_path.
    return path.size() < sizeof(sockaddr_un::sun_path);
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') {
        // A missing or relative HOME is replaced by the password database's entry; when that has
        // none, the value stays as it was.
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
            home = entry->pw_dir;
        }
    }
    return home;
}

std::string tmpFallback() {
    std::string base = environment("TMPDIR");
    if (base.empty() || base.front() != '/') {
        base = "/tmp";
    }
    // Trailing slashes go, so "/var/tmp/" gives "/var/tmp/korvanel-<uid>" without a doubled slash.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/korvanel-" + std::to_string(getuid());
}

std::string cacheFallback() {
    std::string base = environment("XDG_CACHE_HOME");
    if (base.empty() || base.front() != '/') {
        const std::string home = homeFolder();
        // Without an absolute home there is no cache fallback; callers skip the empty result.
        if (home.empty()) {
            return std::string();
        }
        base = home + "/.cache";
    }
    return base + "/korvanel";
}

std::string hostName() {
    char name[256] = {};
    // One byte is kept back, so a cut name still ends in a zero from the zeroed array.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

void addUnique(std::vector<std::string>& list, const std::string& item) {
    // Keeps first-seen order and skips empty items.
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

// The temporary folder comes before the cache folder, and forCurrentUser() takes the first whose
// socket path fits. A folder that cannot be made private is left out, with a note saying why.
std::vector<std::string> fallbackFolders(std::vector<std::string>* notes) {
    std::vector<std::string> folders;
    const std::string tmp = tmpFallback();
    if (makePrivateFolder(tmp)) {
        folders.push_back(tmp);
    } else if (notes) {
        notes->push_back(tmp + " " + folderProblem(tmp) + ", so it is not used");
    }
    const std::string cache = cacheFallback();
    if (!cache.empty() && makePrivateFolder(cache)) {
        folders.push_back(cache);
    } else if (notes && !cache.empty()) {
        notes->push_back(cache + " " + folderProblem(cache) + ", so it is not used");
    }
    return folders;
}

// A socket's name in `folder`. A home folder may be shared by several machines, so there the
// machine's name is part of it too.
std::string socketBase(const InstanceAddress& address, const std::string& folder,
                       const std::string& tag) {
    std::string base = folder + '/' + address.socketPrefix + tag;
    // Only the cache fallback gets '@' and the host's name part, because a home folder may be
    // shared by several machines.
    if (folder == cacheFallback()) {
        base += '@' + namePart(hostName());
    }
    return base;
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

// Lowest byte first, whatever the machine's byte order: 0x01020304 is written as 04 03 02 01.
void putLittleEndian(char* out, unsigned value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    // Zeroed first, so the copied path is followed by a zero; false for an empty path or one too
    // long.
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || !fitsSocket(path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// The listening socket, made while the lock is held: a socket file left by a crashed
// instance is replaced. -1 with `error` set when it cannot be made.
int makeListeningSocket(const std::string& path, std::string* error) {
    sockaddr_un addr;
    if (!fillAddress(addr, path)) {
        *error = path + " is too long for a socket";
        return -1;
    }
    ::unlink(path.c_str());
    // The socket file was unlinked just above, which the held lock allows; SOCK_NONBLOCK keeps
    // accepts on this socket from blocking.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    // bind creates the socket file, and chmod narrows it to this user before listen() lets anyone
    // connect.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<InstanceConnection> connectOwn(const InstanceAddress& address) {
    for (const std::string& folder : address.searchFolders) {
        auto connection = std::make_unique<InstanceConnection>();
        // In the instance's own folder the stored socketPath is used; elsewhere the name is
        // rebuilt by socketBase(), which adds the host part in the cache folder.
        const std::string path = folder == address.folder
                                     ? address.socketPath
                                     : socketBase(address, folder, address.displayPart) + ".sock";
        if (connection->connectTo(path)) {
            return connection;
        }
    }
    return nullptr;
}

std::unique_ptr<InstanceConnection> connectPath(const std::string& path) {
    auto connection = std::make_unique<InstanceConnection>();
    return connection->connectTo(path) ? std::move(connection) : nullptr;
}

}  // namespace

InstanceAddress InstanceAddress::forCurrentUser(const std::string& className,
                                                const std::string& caption) {
    InstanceAddress address;
    // The prefix ends in '-', so it matches only sockets of this class and caption, whatever their
    // display tag.
    address.socketPrefix = className + '-' + caption + '-';
    const std::string tag = displayTag();
    address.displayPart = tag;
    address.hasDisplay = tag != "nodisplay";

    const std::string xdg = environment("XDG_RUNTIME_DIR");
    if (isPrivateFolder(xdg)) {
        const std::string base = socketBase(address, xdg, tag);
        // A private session folder with a short enough path is then the only folder used and
        // searched.
        if (fitsSocket(base + ".sock")) {
            // The session's own runtime folder is where this user's instances are.
            address.folder = xdg;
            address.socketPath = base + ".sock";
            address.lockPath = base + ".lock";
            address.searchFolders = {xdg};
            return address;
        }
        address.notes.push_back("the path of XDG_RUNTIME_DIR (" + xdg +
                                ") is too long for a socket");
        // Kept for searching although unusable for our own socket: an instance's shorter name may
        // still fit there.
        address.searchFolders.push_back(xdg);
    } else if (xdg.empty()) {
        address.notes.push_back("XDG_RUNTIME_DIR is not set");
    } else {
        address.notes.push_back("XDG_RUNTIME_DIR (" + xdg + ") " + folderProblem(xdg) +
                                ", so it is not used");
    }
    // Without the session's folder: also where a session of the same user listens.
    const std::string sessionFolder = "/run/user/" + std::to_string(getuid());
    if (isPrivateFolder(sessionFolder)) {
        addUnique(address.searchFolders, sessionFolder);
    }
    for (const std::string& folder : fallbackFolders(&address.notes)) {
        const std::string base = socketBase(address, folder, tag);
        // The first fallback whose socket path fits becomes the instance's own; later ones are
        // only searched.
        if (address.folder.empty() && fitsSocket(base + ".sock")) {
            address.folder = folder;
            address.socketPath = base + ".sock";
            address.lockPath = base + ".lock";
        } else if (address.folder.empty()) {
            address.notes.push_back("the path of " + folder + " is too long for a socket");
        }
        addUnique(address.searchFolders, folder);
    }
    if (!address.folder.empty()) {
        // The instance's own folder is looked at first.
        address.searchFolders.erase(
            std::find(address.searchFolders.begin(), address.searchFolders.end(), address.folder));
        // addUnique added the chosen folder above, so find locates it, and it moves to the front
        // without appearing twice.
        address.searchFolders.insert(address.searchFolders.begin(), address.folder);
        address.notes.push_back("the instance channel is in " + address.folder);
    } else {
        address.notes.push_back("no private folder could be made for the instance channel");
    }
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
    // O_NOFOLLOW makes a symbolic link at the lock path fail rather than lock the file it points
    // to.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

// Hands the descriptor to the caller and forgets it, so the destructor no longer closes it and the
// lock lasts as long as the caller keeps it open.
int InstanceLock::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool lockIsHeld(const std::string& path) {
    // Without O_CREAT, a missing lock file counts as not held.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // A shared lock is refused exactly while the instance (or a start) holds its own.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

InstanceConnection::~InstanceConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceConnection::connectTo(const std::string& socketPath) {
    sockaddr_un addr;
    if (!fillAddress(addr, socketPath)) {
        return false;
    }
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
    // A negative wParam goes as its value modulo 2^32: -1 becomes ff ff ff ff.
    putLittleEndian(buffer + 8, static_cast<unsigned>(wParam));
    if (!writeAll(m_fd, buffer, sizeof buffer)) {
        return false;
    }
    char reply[sizeof kInstanceReply];
    // No time-out: this blocks until the instance answers or closes.
    return readAll(m_fd, reply, sizeof reply) &&
           std::memcmp(reply, kInstanceReply, sizeof reply) == 0;
}

std::vector<std::string> liveInstances(const InstanceAddress& address) {
    std::vector<std::string> live;
    for (const std::string& folder : address.searchFolders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            continue;
        }
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // At least one character must stand between the prefix and ".sock", which also passes
            // over the ".lock" files.
            const bool socketName =
                name.size() > address.socketPrefix.size() + 5 &&
                name.compare(0, address.socketPrefix.size(), address.socketPrefix) == 0 &&
                name.compare(name.size() - 5, 5, ".sock") == 0;
            if (!socketName) {
                continue;
            }
            const std::string path = folder + '/' + name;
            InstanceConnection probe;
            // Only a socket with a listener accepts, so a file left by a crashed instance is not
            // counted; the probe closes its connection when it goes out of scope.
            if (probe.connectTo(path)) {
                addUnique(live, path);
            }
        }
        closedir(dir);
    }
    return live;
}

std::unique_ptr<InstanceConnection> contactInstance(const InstanceAddress& address,
                                                    SteadyClock& clock, std::string* problem) {
    const Milliseconds deadline = clock.now() + kStartingWait;
    for (;;) {
        if (auto own = connectOwn(address)) {
            return own;
        }
        const std::vector<std::string> live = liveInstances(address);
        // A single live instance elsewhere is taken as the one meant, even when it is on another
        // display.
        if (live.size() == 1) {
            if (auto only = connectPath(live.front())) {
                return only;
            }
        } else if (live.size() > 1) {
            // With several candidates none is chosen, and the problem lists their paths.
            if (problem) {
                *problem =
                    "several instances of this user run and none on this display; "
                    "set DISPLAY to the display of the one meant:";
                for (const std::string& path : live) {
                    *problem += ' ' + path;
                }
            }
            return nullptr;
        }
        // An instance of this display that is starting right now is worth a short wait.
        if (address.lockPath.empty() || !lockIsHeld(address.lockPath) || clock.now() > deadline) {
            return nullptr;
        }
        clock.sleep(kPollInterval);
    }
}

namespace {

sigset_t endSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
        sigaddset(&signals, signo);
    }
    return signals;
}

}  // namespace

void holdEndSignals() {
    const sigset_t signals = endSignals();
    // Blocks the signals in the calling thread, and threads it creates later inherit the mask; one
    // that arrives meanwhile stays pending until releaseEndSignals().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void releaseEndSignals() {
    const sigset_t signals = endSignals();
    // A signal left pending is delivered as soon as it is unblocked.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

Election elect(const InstanceAddress& address, SteadyClock& clock) {
    Election result;
    const Milliseconds deadline = clock.now() + kStartingWait;
    for (;;) {
        std::unique_ptr<InstanceConnection> found = connectOwn(address);
        // With a display only this display's socket counts; without one, the first live instance
        // of the user that accepts is taken.
        if (!found && !address.hasDisplay) {
            // Without a display, the user's instance is the one to find, wherever it runs.
            for (const std::string& path : liveInstances(address)) {
                if ((found = connectPath(path))) {
                    break;
                }
            }
        }
        if (found) {
            result.instanceFound = true;
            result.connection = std::move(found);
            return result;
        }
        // Without an own folder there is no lock path, so this process can become neither
        // messenger nor instance.
        if (address.folder.empty()) {
            result.problem = "no private folder for the instance channel";
            return result;
        }
        auto lock = std::make_unique<InstanceLock>();
        if (lock->tryLock(address.lockPath)) {
            result.lock = std::move(lock);
            result.socketPath = address.socketPath;
            // The socket is made right after the lock is taken, so a start waiting in this loop or
            // in contactInstance() finds it soon; on failure the lock is still returned, with
            // listeningFd -1 and problem set.
            result.listeningFd = makeListeningSocket(address.socketPath, &result.problem);
            return result;
        }
        // The deadline counts from the first try, so a lock holder that never listens ends the
        // wait after kStartingWait.
        if (clock.now() > deadline) {
            result.problem = "an instance holds " + address.lockPath + " but does not answer on " +
                             address.socketPath;
            return result;
        }
        clock.sleep(kPollInterval);
    }
}

}  // namespace korvanel::platform
