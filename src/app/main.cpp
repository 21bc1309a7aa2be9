// The launcher. A second start only delivers its word to the running instance, so this
// part links no toolkit: the instance's code is loaded only when this process becomes the
// instance, from beside the executable (the build tree) or from the private folder an
// installation gives it.

#include "app/commandwords.h"
#include "platform/instanceclient.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using RunInstance = int (*)(int, char**, int, const char*);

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

int becomeInstance(int argc, char** argv, korvanel::platform::InstanceLock& lock,
                   const std::string& socketPath) {
    const std::string library = instanceLibrary();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "korvanel: %s\n", dlerror());
        return 1;
    }
    auto run = reinterpret_cast<RunInstance>(dlsym(handle, "korvanel_run_instance"));
    if (!run) {
        std::fprintf(stderr, "korvanel: %s\n", dlerror());
        return 1;
    }
    return run(argc, argv, lock.release(), socketPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvanel;
    const std::string word = app::asciiLower(argc > 1 ? argv[1] : "");
    const app::CommandWord command = app::lookupCommandWord(word);

    const auto address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    platform::Election election = platform::elect(address);

    if (command.known()) {
        if (!election.instanceFound) {
            return 2;
        }
        election.connection->send(command.message, command.wParam);
        return command.message == app::WM_SWITCHPORT ? 1 : 0;
    }
    if (election.instanceFound) {
        return 0;
    }
    if (!election.lock) {
        std::fprintf(stderr, "korvanel: another start is still becoming the instance\n");
        return 0;
    }
    return becomeInstance(argc, argv, *election.lock, address.socketPath);
}
