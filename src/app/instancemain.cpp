// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/entry.h"

// Looked up by the launcher once it has decided that this process is the instance.
extern "C" __attribute__((visibility("default"))) int korvanel_run_instance(int argc, char** argv,
                                                                            int lockFd,
                                                                            int listeningFd) {
    return korvanel::app::runInstance(argc, argv, lockFd, listeningFd);
}

// `korvanel --calls`: no instance, no display.
extern "C" __attribute__((visibility("default"))) int korvanel_print_calls(int argc, char** argv) {
    return korvanel::app::printCalls(argc, argv);
}
