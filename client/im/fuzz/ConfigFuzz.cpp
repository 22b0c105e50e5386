// Any bytes as "Config.ini": a file that parses writes back to text that parses to the same sections,
// and the settings taken from it never name a server off loopback.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "im/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto ini = wobbin::parseIni(text, error);
    if (!ini) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto again = wobbin::parseIni(ini->text(), error);
    if (!again || again->text() != ini->text()) std::abort();
    if (const auto config = wobbin::configFromIni(*ini, error)) {
        if (!wobbin::isLoopbackAddress(config->serverAddress) || config->serverPort == 0) std::abort();
    }
    return 0;
}
