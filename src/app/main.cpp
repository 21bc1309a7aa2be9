// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher. A second start only delivers its word to the running instance, so this
// part links no toolkit: the instance's code is loaded only when this process becomes the
// instance, from beside the executable (the build tree) or from the private folder an
// installation gives it.

#include "app/commandwords.h"
#include "app/launcheranswers.h"
#include "platform/instanceclient.h"
#include "platform/sessionplatform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using RunInstance = int (*)(int, char**, int, int);
using PrintCalls = int (*)(int, char**);

std::string executableFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string full(path, static_cast<size_t>(n));
    const size_t slash = full.rfind('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

std::string instanceLibrary() {
    const std::string folder = executableFolder();
    const std::string beside = folder + "/libkorvanel.so";
    if (access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    return folder + "/" KORVANEL_LIBRARY_FROM_BIN "/libkorvanel.so";
}

void say(const std::string& text) {
    std::fprintf(stderr, "korvanel: %s\n", text.c_str());
}

// The history lives in the instance's library (it needs the toolkit's SQL).
int printCalls(int argc, char** argv) {
    const std::string library = instanceLibrary();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        say(dlerror());
        return 1;
    }
    auto print = reinterpret_cast<PrintCalls>(dlsym(handle, "korvanel_print_calls"));
    if (!print) {
        say(dlerror());
        return 1;
    }
    return print(argc, argv);
}

int becomeInstance(int argc, char** argv, korvanel::platform::Election& election) {
    korvanel::platform::applyQtPlatformChoice();
    const std::string library = instanceLibrary();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        say(dlerror());
        return 1;
    }
    auto run = reinterpret_cast<RunInstance>(dlsym(handle, "korvanel_run_instance"));
    if (!run) {
        say(dlerror());
        return 1;
    }
    const int lockFd = election.lock ? election.lock->release() : -1;
    return run(argc, argv, lockFd, election.listeningFd);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvanel;
    if (const auto answered = app::answerOption(argc > 1 ? argv[1] : "", stdout)) {
        return *answered;
    }
    if (argc > 1 && std::string(argv[1]) == "--calls") {
        return printCalls(argc, argv);
    }
    const std::string word = app::asciiLower(argc > 1 ? argv[1] : "");
    const app::CommandWord command = app::lookupCommandWord(word);

    const auto address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    platform::SystemSteadyClock clock;

    if (command.known()) {
        std::string problem;
        const auto connection = platform::contactInstance(address, clock, &problem);
        if (!connection) {
            say(problem.empty() ? app::notRunningText(word) : problem);
            return 2;
        }
        if (!connection->send(command.message, command.wParam)) {
            say("the running instance ended before it handled \"" + word + "\"");
            return 2;
        }
        return command.message == app::WM_SWITCHPORT ? 1 : 0;
    }

    // From the moment the channel exists, "terminate" may come: it waits for the instance.
    platform::holdEndSignals();
    platform::Election election = platform::elect(address, clock);
    if (election.instanceFound) {
        return 0;
    }
    if (!election.lock && !address.folder.empty()) {
        say(election.problem + "; nothing was started");
        return 0;
    }
    const auto environment = [](const char* name) { return std::getenv(name); };
    std::string reason = app::noDisplayReason(argc, argv, environment);
    if (reason.empty()) {
        // A display that is named but cannot be used ends the same way, before the toolkit
        // would abort on it.
        reason = platform::unusablePlatformReason(argc, argv);
    }
    if (!reason.empty()) {
        say(reason);
        if (election.listeningFd >= 0) {
            ::unlink(election.socketPath.c_str());
        }
        return app::kExitCannotStart;
    }
    // This process is the instance: say where it can be reached when that is not the
    // session's runtime folder, and when it cannot be reached at all.
    for (const std::string& note : address.notes) {
        say(note);
    }
    if (election.listeningFd < 0) {
        say((election.problem.empty() ? std::string("no instance channel") : election.problem) +
            "; commands of later starts cannot reach this instance");
    }
    return becomeInstance(argc, argv, election);
}
