#pragma once

#include <QString>

namespace korvanel::app {

// The instance role: creates the application and the hidden main window, answers the
// channel and runs the event loop. lockFd is the held instance lock, adopted here.
int runInstance(int argc, char** argv, int lockFd, const QString& socketPath);

}  // namespace korvanel::app
