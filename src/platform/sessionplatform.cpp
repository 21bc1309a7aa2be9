// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionplatform.h"

#include <cstdlib>

namespace korvanel::platform {

namespace {

constexpr const char* kQtPlatform = "QT_QPA_PLATFORM";
// Set beside QT_QPA_PLATFORM when the launcher chose it, not the user.
constexpr const char* kChosenMark = "KORVANEL_CHOSEN_QT_PLATFORM";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SessionVariables SessionVariables::current() {
    return {variable(kQtPlatform), variable("DISPLAY"), variable("WAYLAND_DISPLAY"),
            variable("XDG_SESSION_TYPE")};
}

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
    if (variable(kQtPlatform) == chosen) {
        unsetenv(kQtPlatform);
    }
    unsetenv(kChosenMark);
}

}  // namespace korvanel::platform
