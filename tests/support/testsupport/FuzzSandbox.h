#pragma once
// A fresh folder for a fuzz target that runs real elements: the current folder, every drive letter and
// the registry store point into it, and it is removed when the process ends. Transfers to other hosts go
// nowhere (see below).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline void enterFuzzSandbox(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path folder = pattern;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::filesystem::path drive = folder / "drives" / std::string(1, letter);
        std::filesystem::create_directories(drive);
        setenv(("QEL_DRIVE_" + std::string(1, letter)).c_str(), drive.c_str(), 1);
    }
    // A page may name pictures and frames anywhere on the web: every transfer to another host goes to a
    // proxy on a loopback port nothing listens on, so no input reaches past this machine.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        setenv(proxy, "http://127.0.0.1:9", 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    std::filesystem::create_directories(folder / "registry");
    setenv("QEL_REGISTRY", (folder / "registry").c_str(), 1);
    std::filesystem::current_path(folder);
    static const std::string removeAtExit = folder.string();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
}

}  // namespace testsupport
