// The URL-to-file-name rule and the page numbers, from any bytes: a name it gives must be a bare pack
// name, whatever the URL held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FetchRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto name = lessonfetch::packFileName(text)) {
        if (name->empty() || name->find_first_of("/\\:") != std::string::npos || name->find("..") != std::string::npos) {
            std::abort();
        }
        for (unsigned char c : *name) {
            if (c < 0x20) std::abort();
        }
    }
    if (lessonfetch::pageNumber(text) < 0) std::abort();
    return 0;
}
