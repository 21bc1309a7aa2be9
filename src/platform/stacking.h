// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace korvanel::platform {

// Whether a window can be kept above the others, placed and shaped by the program: not as
// a native Wayland client, where the compositor alone decides.
bool windowsStayOnTop();

// Keeps a window out of task bars, pagers and window switchers whenever it is shown (on X11
// its _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER), whatever its type makes of it
// on a given desktop. Nothing elsewhere: a Wayland client cannot ask for it.
void keepOutOfTaskbars(QWidget& window);

}  // namespace korvanel::platform
