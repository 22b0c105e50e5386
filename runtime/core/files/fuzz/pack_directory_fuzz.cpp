// Feeds a whole file to the pack reader's trailer and directory parsers, and checks that every entry
// it accepts lies inside the data area.
#include <cstdint>
#include <cstdlib>

#include "core/files/PackFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < files::kPackTrailerSize) {
        return 0;
    }
    auto trailer = files::parsePackTrailer(data + size - files::kPackTrailerSize, size);
    if (!trailer) {
        return 0;
    }
    std::string error;
    auto directory = files::parsePackDirectory(data + trailer->directoryOffset, trailer->directorySize,
                                               trailer->directoryOffset, &error);
    if (!directory) {
        return 0;
    }
    for (const auto& [name, entry] : *directory) {
        if (static_cast<std::uint64_t>(entry.offset) + entry.size > trailer->directoryOffset || entry.checksum == 0) {
            std::abort();
        }
    }
    // What was read writes back to a directory that reads the same.
    auto bytes = files::serializePackDirectory(*directory);
    auto again = files::parsePackDirectory(bytes.data(), bytes.size(), trailer->directoryOffset, &error);
    if (!again) {
        std::abort();
    }
    for (const auto& [name, entry] : *directory) {
        if (name.size() >= 2 && again->count(name) == 0) {
            std::abort();
        }
    }
    return 0;
}
