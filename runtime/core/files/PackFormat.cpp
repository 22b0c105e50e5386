/*
 * Converts between the bytes at the end of a pack and the directory in memory. Reading goes
 * backwards: parsePackTrailer finds where the directory begins, and parsePackDirectory then reads
 * the records from there. The serialize functions produce the same layout, directory first and
 * trailer behind it.
 */
#include "core/files/PackFormat.h"

#include <cstring>

namespace files {

// Lowest byte first on any machine: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t getU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::optional<PackTrailer> parsePackTrailer(const std::uint8_t* lastBytes, std::uint64_t fileSize) {
    // The size is tested first, so lastBytes is not looked at for a file too short to hold a
    // trailer.
    if (fileSize < kPackTrailerSize || std::memcmp(lastBytes + 8, kPackMagic, sizeof kPackMagic) != 0) {
        return std::nullopt;
    }
    std::uint32_t directorySize = getU32(lastBytes + 4);
    if (directorySize > fileSize - kPackTrailerSize) {
        return std::nullopt;
    }
    // The directory ends where the trailer begins: with 1000 bytes before the trailer and a
    // directory of 300, it starts at 700.
    return PackTrailer{fileSize - kPackTrailerSize - directorySize, directorySize};
}

// One malformed record rejects the whole directory.
std::optional<PackDirectory> parsePackDirectory(const std::uint8_t* bytes, std::size_t size,
                                                std::uint64_t dataEnd, std::string* error) {
    auto fail = [error](std::string reason) -> std::optional<PackDirectory> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    PackDirectory directory;
    std::size_t position = 0;
    while (position < size) {
        // The extra byte is the name's NUL, so memchr has at least one byte to search.
        if (size - position < kPackRecordFixedSize + 1) {
            return fail("directory record cut short at " + std::to_string(position));
        }
        const std::uint8_t* record = bytes + position;
        const void* nul = std::memchr(record + kPackRecordFixedSize, 0, size - position - kPackRecordFixedSize);
        if (!nul) {
            return fail("directory name without its end at " + std::to_string(position));
        }
        std::size_t nameLength = static_cast<const std::uint8_t*>(nul) - (record + kPackRecordFixedSize);
        PackEntry entry;
        entry.offset = getU32(record + 8);
        entry.size = getU32(record + 12);
        entry.checksum = getU32(record + 16);
        entry.name.assign(reinterpret_cast<const char*>(record + kPackRecordFixedSize), nameLength);
        position += kPackRecordFixedSize + nameLength + 1;
        // Records with checksum 0 are skipped before the range check, so their offsets cannot
        // reject the directory; position has already moved past them.
        if (entry.checksum == 0) {
            continue;
        }
        // Added in 64 bits: offset 4294967295 with size 2 would wrap to 1 in 32 bits and pass.
        if (static_cast<std::uint64_t>(entry.offset) + entry.size > dataEnd) {
            return fail("entry " + entry.name + " lies outside the data area");
        }
        // A later record with the same name replaces the earlier one.
        directory[entry.name] = std::move(entry);
    }
    return directory;
}

std::vector<std::uint8_t> serializePackDirectory(const PackDirectory& directory) {
    std::vector<std::uint8_t> out;
    for (const auto& [name, entry] : directory) {
        // Entries with names shorter than two bytes are left out, so they are gone when the
        // directory is read again.
        if (name.size() < 2) {
            continue;
        }
        // The parser ignores these first two fields, but they keep the offset at byte 8 of the
        // record.
        putU32(out, 0);
        putU32(out, 0);
        putU32(out, entry.offset);
        putU32(out, entry.size);
        putU32(out, entry.checksum);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> serializePackTrailer(std::uint32_t directorySize) {
    std::vector<std::uint8_t> out;
    putU32(out, 0);
    putU32(out, directorySize);
    out.insert(out.end(), kPackMagic, kPackMagic + sizeof kPackMagic);
    return out;
}

}  // namespace files
