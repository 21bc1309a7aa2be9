// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvanel::app {

// The instance role: creates the application and the hidden main window, answers the
// channel and runs the event loop. lockFd is the held instance lock and listeningFd the
// channel's listening socket, both adopted here; -1 where there is none.
int runInstance(int argc, char** argv, int lockFd, int listeningFd);

// `korvanel --calls [--missed] [--since YYYY-MM-DD]`: prints the call history, one call per
// line, tab-separated. 0, also with no calls; 1 with the reason on standard error.
int printCalls(int argc, char** argv);

}  // namespace korvanel::app
