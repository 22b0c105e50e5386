#pragma once
// The pack file format. All integers are u32 little-endian, offsets from the start of the file:
//
//   data area   from offset 0: entry bytes back to back; bytes of replaced or removed entries (and
//               directories written before) stay as unused space until the pack is compacted
//   directory   from offset D: one record per entry, no count, no padding
//   trailer     the last 24 bytes: u32 0, u32 directory size (records only), "ZPCK2DIR" + 8 zero bytes
//
// D = file size - 24 - directory size. Directory record:
//   0 u32 reserved (0)   4 u32 reserved (0)   8 u32 data offset   12 u32 data size   16 u32 checksum
//   20 inner name, NUL-terminated (lower-case, '/' separators); a record with checksum 0 is skipped.
// Entries with names shorter than 2 characters are not written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace files {

constexpr std::size_t kPackTrailerSize = 24;
constexpr std::size_t kPackRecordFixedSize = 20;
constexpr char kPackMagic[16] = {'Z', 'P', 'C', 'K', '2', 'D', 'I', 'R', 0, 0, 0, 0, 0, 0, 0, 0};

struct PackEntry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t checksum = 0;
    std::string name;
};

using PackDirectory = std::map<std::string, PackEntry>;

// The directory's place, from the trailer (the last 24 bytes of a file of fileSize bytes).
struct PackTrailer {
    std::uint64_t directoryOffset = 0;
    std::uint32_t directorySize = 0;
};
// Empty when the bytes are not a trailer or its directory size does not fit in the file.
std::optional<PackTrailer> parsePackTrailer(const std::uint8_t* lastBytes, std::uint64_t fileSize);

// The entries of a directory whose data must lie in [0, dataEnd). A record cut short, a name without
// its NUL, or an entry reaching past dataEnd makes the whole directory bad: empty result and the
// reason in error.
std::optional<PackDirectory> parsePackDirectory(const std::uint8_t* bytes, std::size_t size,
                                                std::uint64_t dataEnd, std::string* error);

// The records of every entry with a name of at least 2 characters, in the directory's order, and
// the trailer for them.
std::vector<std::uint8_t> serializePackDirectory(const PackDirectory& directory);
std::vector<std::uint8_t> serializePackTrailer(std::uint32_t directorySize);

// Bytes an entry takes in the pack when counting used space: data, record and name.
inline std::uint64_t packEntryFootprint(const PackEntry& entry) {
    return static_cast<std::uint64_t>(entry.size) + entry.name.size() + kPackRecordFixedSize + 1;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint32_t getU32(const std::uint8_t* bytes);

}  // namespace files
