// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionplatform.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

constexpr const char* kQtPlatform = "QT_QPA_PLATFORM";
// Set beside QT_QPA_PLATFORM when the launcher chose it, not the user.
constexpr const char* kChosenMark = "KORVANEL_CHOSEN_QT_PLATFORM";

// Unset and empty both give "".
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of "-name value" or "--name value" among the arguments; empty when absent.
std::string argument(int argc, const char* const* argv, const char* name) {
    // The bound i + 1 < argc skips a name given last with no value. "--platform xcb" is matched as
    // "-platform" by dropping one dash.
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-') {
            ++arg;
        }
        if (std::strcmp(arg, name) == 0) {
            return argv[i + 1];
        }
    }
    return {};
}

// "xcb:opt=1;;wayland" gives {"xcb", "wayland"}. A missing ';' makes find return npos, which min
// turns into the end, and empty pieces are skipped.
std::vector<std::string> platformList(const std::string& platforms) {
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= platforms.size()) {
        const size_t end = std::min(platforms.find(';', from), platforms.size());
        // "xcb:option=value": the plug-in's name comes before the colon.
        std::string name = platforms.substr(from, end - from);
        name = name.substr(0, name.find(':'));
        if (!name.empty()) {
            names.push_back(name);
        }
        from = end + 1;
    }
    return names;
}

// xcb_connect hands back a connection object even on failure, with the error held in it, so it is
// always disconnected after the check.
std::string xcbReason(const std::string& display) {
    if (display.empty()) {
        return "the X11 platform needs an X display, and DISPLAY is not set";
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    switch (error) {
        case 0:
            return {};
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the X display name \"" + display + "\" is not one";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the X display \"" + display + "\" has no such screen";
        default:
            return "cannot connect to the X display \"" + display +
                   "\" (no X server answers there, or it refused this user)";
    }
}

std::string waylandReason() {
    // A compositor that started this program hands it a connected socket.
    if (!variable("WAYLAND_SOCKET").empty()) {
        return {};
    }
    std::string name = variable("WAYLAND_DISPLAY");
    if (name.empty()) {
        name = "wayland-0";
    }
    std::string path = name;
    // An absolute WAYLAND_DISPLAY is the socket path itself; a bare name lies in XDG_RUNTIME_DIR.
    if (name.front() != '/') {
        const std::string runtime = variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return "the Wayland platform needs XDG_RUNTIME_DIR, which is not set";
        }
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, hence >=.
    if (path.size() >= sizeof address.sun_path) {
        return "the Wayland display's path is too long: " + path;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("cannot make a socket: ") + std::strerror(errno);
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before close() can change it.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        return "cannot connect to the Wayland display \"" + name + "\" (" + path +
               "): " + std::strerror(error);
    }
    return {};
}

}  // namespace

// The first platform in the list that connects, or that cannot be tested, makes the answer empty.
// Only when all fail are their reasons joined with "; ". In a Wayland session with DISPLAY ":0"
// and no choice given, the list is "xcb;wayland", so a dead Xwayland still passes if the
// compositor's socket connects.
std::string unusablePlatformReason(int argc, const char* const* argv) {
    const SessionVariables session = SessionVariables::current();
    std::string platforms = argument(argc, argv, "-platform");
    if (platforms.empty()) {
        platforms = session.qtPlatform.empty() ? chooseQtPlatform(session) : session.qtPlatform;
    }
    // Left to itself the toolkit takes X11 or, in a Wayland session, Wayland.
    if (platforms.empty()) {
        const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
        platforms = wayland ? "wayland;xcb" : "xcb";
    }
    const std::vector<std::string> names = platformList(platforms);
    std::string reasons;
    for (const std::string& name : names) {
        std::string reason;
        if (name == "xcb") {
            const std::string display = argument(argc, argv, "-display");
            reason = xcbReason(display.empty() ? session.display : display);
        } else if (name.rfind("wayland", 0) == 0) {
            reason = waylandReason();
        } else {
            // A platform such as offscreen cannot be tested here, so no reason is given.
            return {};
        }
        if (reason.empty()) {
            return {};
        }
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    return reasons;
}

SessionVariables SessionVariables::current() {
    return {variable(kQtPlatform), variable("DISPLAY"), variable("WAYLAND_DISPLAY"),
            variable("XDG_SESSION_TYPE")};
}

// A non-empty choice comes only for a Wayland session that also has DISPLAY: WAYLAND_DISPLAY
// "wayland-0" with DISPLAY ":0" gives "xcb;wayland". Without DISPLAY it gives "", leaving the
// toolkit's own choice.
std::string chooseQtPlatform(const SessionVariables& session) {
    if (!session.qtPlatform.empty()) {
        return {};
    }
    const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
    if (wayland && !session.display.empty()) {
        // Natively after all when Xwayland does not answer.
        return "xcb;wayland";
    }
    return {};
}

// Takes effect only if called before the toolkit reads QT_QPA_PLATFORM. The mark records exactly
// what was set.
void applyQtPlatformChoice() {
    const std::string platform = chooseQtPlatform(SessionVariables::current());
    if (!platform.empty()) {
        setenv(kQtPlatform, platform.c_str(), 1);
        setenv(kChosenMark, platform.c_str(), 1);
    }
}

void forgetQtPlatformChoice() {
    const std::string chosen = variable(kChosenMark);
    if (chosen.empty()) {
        return;
    }
    // QT_QPA_PLATFORM is unset only while it still holds the marked value, so a value changed
    // since then is kept. The mark goes either way.
    if (variable(kQtPlatform) == chosen) {
        unsetenv(kQtPlatform);
    }
    unsetenv(kChosenMark);
}

}  // namespace korvanel::platform
