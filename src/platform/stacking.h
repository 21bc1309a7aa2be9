// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvanel::platform {

// Whether a window can be kept above the others, placed and shaped by the program: not as
// a native Wayland client, where the compositor alone decides.
bool windowsStayOnTop();

}  // namespace korvanel::platform
