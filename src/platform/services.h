// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvanel::platform {

class Clock;
class DesktopOpener;
class MessageBoxes;
class OpenFileDialogs;

// The doors to the desktop and to time that the program's parts go through. The entry makes
// the real ones once and hands them on; tests hand in their own.
struct Services {
    MessageBoxes& boxes;
    OpenFileDialogs& fileDialogs;
    DesktopOpener& desktop;
    Clock& clock;
};

}  // namespace korvanel::platform
