// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace korvanel::app {

// The name of the start line "Программа запущена (Windows <name>)", by platform family
// and version; this system belongs to neither known family and reads "Unknown".
inline constexpr const char* WindowsNames[] = {"Unknown", "95", "98", "ME", "NT", "2000", "XP"};
QString windowsName(int platformId, int major, int minor);

}  // namespace korvanel::app
