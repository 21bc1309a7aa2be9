// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which of the toolkit's window-system platforms the instance runs on, decided by the
// launcher before the toolkit loads. Plain C++ with no Qt.

#include <string>

namespace korvanel::platform {

// The variables of the session that the choice depends on; empty when unset.
struct SessionVariables {
    std::string qtPlatform;      // QT_QPA_PLATFORM: the user's own choice
    std::string display;         // DISPLAY: an X server, Xwayland in a Wayland session
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE

    static SessionVariables current();
};

// The platform to ask the toolkit for, or empty to leave its own choice. A Wayland session
// with Xwayland runs on X11: a native Wayland client can neither place the alarm window,
// nor keep it above the others, nor shape it, nor show it without taking the keyboard on
// the desktops people use. A platform the user chose is kept.
std::string chooseQtPlatform(const SessionVariables& session);

// Why the toolkit could not show anything on the platform this start would get (the
// "-platform" argument, else QT_QPA_PLATFORM or our choice, else X11, or in a Wayland session
// Wayland or X11), or empty
// when it could or when this cannot be told (offscreen, a frame buffer ...). The toolkit
// aborts on a display it cannot open; this connects first, as the toolkit would, and lets
// go: to the X server of "-display" or DISPLAY, to the Wayland compositor's socket. One
// line, for the launcher to print.
std::string unusablePlatformReason(int argc, const char* const* argv);

// The launcher: asks the toolkit for the chosen platform, marking the choice as ours.
void applyQtPlatformChoice();
// The instance, once the toolkit runs: takes our choice back out of the environment, so
// that the programs it starts get the session's own.
void forgetQtPlatformChoice();

}  // namespace korvanel::platform
