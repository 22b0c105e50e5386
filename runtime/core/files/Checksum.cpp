#include "core/files/Checksum.h"

namespace files {

// Every byte, taken as signed, contributes a term built from its index; all arithmetic wraps at 32
// bits and the shift and division of the index product are unsigned.
void FileChecksum::update(const void* bytes, std::size_t count) {
    const auto* data = static_cast<const std::int8_t*>(bytes);
    std::uint32_t state = state_;
    std::uint32_t index = index_;
    for (std::size_t i = 0; i < count; ++i, ++index) {
        std::int32_t signedByte = data[i];
        std::uint32_t product = index * static_cast<std::uint32_t>(signedByte);
        std::uint32_t term = (product >> 1) + product / 3 + static_cast<std::uint32_t>(signedByte) +
                             static_cast<std::uint32_t>(signedByte / 2);
        state ^= term;
    }
    state_ = state;
    index_ = index;
}

std::uint32_t checksumOf(const void* bytes, std::size_t count) {
    FileChecksum checksum;
    checksum.update(bytes, count);
    return checksum.value();
}

}  // namespace files
