// Hive files are read back from disk, where anything may have changed them: the reader must reject
// damage without crashing, and whatever it accepts must write out and read back to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto hive = platform::registry_detail::parse(text);
    if (!hive) {
        return 0;
    }
    const std::string written = platform::registry_detail::serialize(*hive);
    const auto again = platform::registry_detail::parse(written);
    if (!again || platform::registry_detail::serialize(*again) != written) {
        std::abort();
    }
    return 0;
}
