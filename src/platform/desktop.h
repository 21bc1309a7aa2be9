// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace korvanel::platform {

// Hands an address ("https://...", "mailto:...") or a local file to the desktop's handler
// for it, without waiting. A file that does not exist, an empty text or a desktop without
// a handler does nothing; the result says whether a handler took it.
bool openWithDesktop(const QString& target);

// The program's way to the desktop's handlers (the help page, the about window's links).
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual bool open(const QString& target) = 0;
};

class SystemDesktop : public DesktopOpener {
public:
    bool open(const QString& target) override { return openWithDesktop(target); }
};

}  // namespace korvanel::platform
