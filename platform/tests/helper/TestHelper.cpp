// A child process for the platform tests. The first argument names what it does:
//   exit <code>                         ends with that exit code
//   signal <number>                     ends by raising that signal
//   sleep <ms>                          sleeps, then ends with 0
//   write-args <file> <arg>...          writes every argument after the file name to the file, each
//                                       followed by a NUL byte, and ends with 0
//   registry-set <hive> <key> <name> <hex data>
//                                       sets a string value (data given in hexadecimal so that any byte
//                                       can pass through an argument vector); ends with 0 on success
//   registry-fill <hive> <key> <prefix> <count>
//                                       sets the 32-bit values <prefix>0 .. <prefix><count-1> to 0..count-1
//   registry-expect <hive> <key> <name> <hex data>
//                                       ends with 0 when the string value has that data, 3 when it is
//                                       missing, 4 when it differs
//   boxes-at-exit <count> <file>       headless, with standard error going to the file: holds the boxes,
//                                       asks for <count> boxes to be shown later, lets them go and ends
//                                       at once; the end lingers 300 ms after every library's objects
//                                       are destroyed, while the box thread is still showing them
// Hives are named HKCR, HKCU and HKLM. Any other use ends with 64.
#include <fcntl.h>
#include <unistd.h>

#include <cxxabi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/msgbox.h"
#include "platform/registry.h"

namespace {

constexpr int kUsage = 64;

// An exit handler registered before any library has made its objects, and tied to no library, runs
// after the libraries' objects are all destroyed: there the end of the process waits a while, as a slow
// end would, so that threads still running meet the program in that state.
bool lingerAtTheEnd = false;

void lingerAfterTheObjects(void*) {
    if (lingerAtTheEnd) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void registerBeforeTheLibraries(int, char**, char**) { abi::__cxa_atexit(lingerAfterTheObjects, nullptr, nullptr); }

__attribute__((section(".preinit_array"), used)) void (*const registerEarly)(int, char**, char**) =
    registerBeforeTheLibraries;

std::optional<platform::Hive> hiveOf(const char* name) {
    if (std::strcmp(name, "HKCR") == 0) {
        return platform::Hive::ClassesRoot;
    }
    if (std::strcmp(name, "HKCU") == 0) {
        return platform::Hive::CurrentUser;
    }
    if (std::strcmp(name, "HKLM") == 0) {
        return platform::Hive::LocalMachine;
    }
    return std::nullopt;
}

std::optional<std::string> fromHex(const char* hex) {
    const std::size_t length = std::strlen(hex);
    if (length % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < length; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], '\0'};
        char* end = nullptr;
        const long value = std::strtol(pair, &end, 16);
        if (end != pair + 2) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

int writeArgs(int argc, char** argv) {
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kUsage;
    }
    const std::string command = argv[1];
    if (command == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (command == "signal" && argc == 3) {
        std::raise(std::atoi(argv[2]));
        return kUsage;
    }
    if (command == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (command == "write-args" && argc >= 3) {
        return writeArgs(argc, argv);
    }
    if (command == "boxes-at-exit" && argc == 4) {
        const int log = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0 || ::dup2(log, 2) < 0) return kUsage;
        ::setenv("QEL_HEADLESS", "1", 1);
        platform::holdMessageBoxes(true);
        const int count = std::atoi(argv[2]);
        // Texts too long to sit inside a string object: a freed one is seen.
        for (int i = 0; i < count; ++i)
            platform::showMessageBoxLater(nullptr, "box " + std::to_string(i) + std::string(80, '.'), "at exit", MB_OK);
        lingerAtTheEnd = true;
        platform::holdMessageBoxes(false);
        return 0;
    }
    if (argc < 6) {
        return kUsage;
    }
    const std::optional<platform::Hive> hive = hiveOf(argv[2]);
    if (!hive) {
        return kUsage;
    }
    if (command == "registry-set") {
        const std::optional<std::string> data = fromHex(argv[5]);
        if (!data) {
            return kUsage;
        }
        return platform::regSetString(*hive, argv[3], argv[4], *data) ? 0 : 1;
    }
    if (command == "registry-fill") {
        const int count = std::atoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            const std::string name = argv[4] + std::to_string(i);
            if (!platform::regSetDword(*hive, argv[3], name, static_cast<std::uint32_t>(i))) {
                return 1;
            }
        }
        return 0;
    }
    if (command == "registry-expect") {
        const std::optional<std::string> expected = fromHex(argv[5]);
        if (!expected) {
            return kUsage;
        }
        const std::optional<std::string> actual = platform::regGetString(*hive, argv[3], argv[4]);
        if (!actual) {
            return 3;
        }
        return *actual == *expected ? 0 : 4;
    }
    return kUsage;
}
