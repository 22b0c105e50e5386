/*
 * Walks the bytes of a listing from front to back and turns them into records, in the order they
 * appear. The header is compared first, then a position advances one record at a time until it
 * reaches the end. A malformed record ends the walk through the fail helper, which drops the
 * records gathered so far; an unwanted one is just passed over.
 */
#include "core/files/UpdateListing.h"

#include <cstring>

#include "core/files/NameRules.h"
#include "core/files/PackFormat.h"

namespace files {

std::optional<std::vector<ListingRecord>> parseUpdateListing(const std::uint8_t* bytes, std::size_t size,
                                                             std::string* error,
                                                             std::vector<std::string>* outside) {
    auto fail = [error](std::string reason) -> std::optional<std::vector<ListingRecord>> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    if (size < sizeof kListingHeader || std::memcmp(bytes, kListingHeader, sizeof kListingHeader) != 0) {
        return fail("not an update listing");
    }
    std::vector<ListingRecord> records;
    std::size_t position = sizeof kListingHeader;
    while (position < size) {
        // Nine bytes are the two integers and the NUL of an empty name. Having them here keeps
        // both getU32 reads and the search length below within the input.
        if (size - position < 9) {
            return fail("listing record cut short at " + std::to_string(position));
        }
        const std::uint8_t* record = bytes + position;
        const void* nul = std::memchr(record + 8, 0, size - position - 8);
        if (!nul) {
            return fail("listing name without its end at " + std::to_string(position));
        }
        std::size_t nameLength = static_cast<const std::uint8_t*>(nul) - (record + 8);
        // For the name "a/b.gml" this is 8 + 7 + 1 + 1 = 17 bytes. A NUL that is the input's very
        // last byte makes it one more than what remains.
        std::size_t recordSize = 8 + nameLength + 1 + 1;
        if (recordSize > size - position) {
            return fail("listing record without its last byte at " + std::to_string(position));
        }
        ListingRecord entry;
        entry.size = getU32(record);
        entry.checksum = getU32(record + 4);
        entry.name.assign(reinterpret_cast<const char*>(record + 8), nameLength);
        normalizeFileName(entry.name);
        // Advancing before the skips below lets their continue reach the next record.
        position += recordSize;
        // The names come from a server and become files below the installation: one that would land
        // outside it ("..", absolute, a drive) is no file of the listing.
        if (entry.size == 0 || entry.name.empty()) {
            continue;
        }
        if (!isConfinedName(entry.name)) {
            if (outside) {
                outside->push_back(std::move(entry.name));
            }
            continue;
        }
        records.push_back(std::move(entry));
    }
    return records;
}

}  // namespace files
