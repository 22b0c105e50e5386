// The two texts from outside: the launch text (from any web page) and the settings file. The first
// byte chooses which one gets the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "IniFile.h"
#include "LaunchParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        classroom::LaunchParams params;
        const bool accepted = classroom::ParseLaunchText(text, params);
        // Whatever the text, the fields stay NUL-terminated within their arrays.
        if (std::memchr(params.addr, 0, sizeof params.addr) == nullptr) __builtin_trap();
        if (std::memchr(params.token, 0, sizeof params.token) == nullptr) __builtin_trap();
        if (accepted && !params.complete()) __builtin_trap();
        return 0;
    }
    static const std::string path = "/tmp/qel-ini-fuzz-" + std::to_string(::getpid()) + ".ini";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    classroom::ClassroomSettings settings;
    settings.Load(path);
    int value = 0;
    settings.GetInt("options", "WebWindowSize", value);
    (void)settings.trustedServers();
    std::remove(path.c_str());
    return 0;
}
