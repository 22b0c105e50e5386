#pragma once
// Update listings: what a server publishes beside a source folder (little-endian):
//   0 11 header "QELDIR2:\r\n" and a zero byte
//   11 .. records back to back: u32 file size (0: skipped), u32 file checksum, the name relative to
//         the source folder NUL-terminated ('/' or '\', any case), then one byte that readers skip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace files {

constexpr char kListingHeader[11] = {'Q', 'E', 'L', 'D', 'I', 'R', '2', ':', '\r', '\n', 0};

struct ListingRecord {
    std::uint32_t size = 0;
    std::uint32_t checksum = 0;
    std::string name;  // normalised: lower-case, '/'
};

// The records with a size above 0 and a non-empty normalised name that stays below the folder
// (isConfinedName). A listing without its header or with a record cut short gives no records and the
// reason in error. Names passed over because they would leave the folder go to outside when given.
std::optional<std::vector<ListingRecord>> parseUpdateListing(const std::uint8_t* bytes, std::size_t size,
                                                             std::string* error,
                                                             std::vector<std::string>* outside = nullptr);

}  // namespace files
