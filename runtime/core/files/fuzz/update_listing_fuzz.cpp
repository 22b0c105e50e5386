// Reads arbitrary bytes as an update listing; accepted records must have a size and a normalised,
// non-empty name.
#include <cstdint>
#include <cstdlib>

#include "core/files/UpdateListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto records = files::parseUpdateListing(data, size, &error);
    if (!records) {
        return 0;
    }
    for (const auto& record : *records) {
        if (record.size == 0 || record.name.empty() || record.name.size() > size) {
            std::abort();
        }
    }
    return 0;
}
